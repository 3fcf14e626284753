import { defineConfig } from 'vitest/config'

// The test command sets this on small machines; every limit grows with it.
const factor = Math.max(1, Number(process.env.LUMENDESK_TEST_TIME_FACTOR) || 1)

// Headless-Chromium tests against the built interface (dist), one file at a
// time: each opens its own browser.
export default defineConfig({
  server: { fs: { allow: ['..'] } },
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    globalSetup: ['tests/browser/support/global-setup.ts'],
    testTimeout: 60_000 * factor,
    hookTimeout: 120_000 * factor,
    fileParallelism: false,
  },
})
