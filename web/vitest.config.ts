import react from '@vitejs/plugin-react'
import { defineConfig } from 'vitest/config'
import { programVersionDefine } from './build/program-version'

// Unit tests: jsdom, the fake desktop bridge, no browser.
export default defineConfig({
  define: programVersionDefine(),
  plugins: [react()],
  server: { fs: { allow: ['..'] } },
  test: {
    environment: 'jsdom',
    include: ['src/**/*.test.{ts,tsx}'],
    setupFiles: ['src/test/setup.ts'],
    testTimeout: 20_000,
    restoreMocks: true,
  },
})
