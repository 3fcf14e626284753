import { render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../../../i18n/LanguageProvider'
import { ClientConfigProvider } from '../../../../services/client-config/ClientConfigProvider'
import { installFakeBridge, resetPage } from '../../../../test/native'
import { AssistantText } from './AssistantText'

beforeEach(async () => {
  vi.stubGlobal('fetch', async () => new Response('{}', { status: 404 }))
  for (const method of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => undefined)
  await installFakeBridge()
})

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

describe('an answer whose head is drawn before the whole', () => {
  it.each([
    ['the whole text', undefined, 1],
    ['its head', 9000, 0],
  ])('offers a copy only of %s', (_case, fullLength, copies) => {
    render(
      <ClientConfigProvider>
        <LanguageProvider>
          <AssistantText content={'Stopped here:\n\n```js\nconst a = 1\n'} stopped fullLength={fullLength} />
        </LanguageProvider>
      </ClientConfigProvider>,
    )
    expect(screen.queryAllByRole('button')).toHaveLength(copies)
    expect(screen.getByTestId('stopped-mark')).toBeInTheDocument()
  })
})
