import '@testing-library/jest-dom/vitest'
import { cleanup, configure } from '@testing-library/react'
import { afterEach } from 'vitest'

// Pages are loaded lazily, and the first import of one is transformed on
// demand: on a busy machine that alone can pass the library's default of one
// second, so the find/waitFor queries wait longer before they give up.
configure({ asyncUtilTimeout: 10_000 })

afterEach(() => {
  cleanup()
})
