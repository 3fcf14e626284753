import { defineConfig } from 'vitest/config'

// Headless-Chromium tests against the built interface (dist), one file at a
// time: each opens its own browser.
export default defineConfig({
  server: { fs: { allow: ['..'] } },
  test: {
    environment: 'node',
    include: ['tests/browser/**/*.test.ts'],
    globalSetup: ['tests/browser/support/global-setup.ts'],
    testTimeout: 60_000,
    hookTimeout: 120_000,
    fileParallelism: false,
  },
})
