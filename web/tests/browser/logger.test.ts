import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type * as Logger from '../../src/services/frontend-debug'
import { buildModuleHarness, type ModuleHarness } from './support/module-harness'
import { openSession, SHOWN, type Session } from './support/browser'
import { BLANK_PATH, startStaticServer, type StaticServer } from './support/static-server'

// The logger's batching and its unload flush, in a real browser: the
// logger module alone, built as a small script and loaded into a page.

const webDir = fileURLToPath(new URL('../..', import.meta.url))
let harness: ModuleHarness
let server: StaticServer
let session: Session

declare global {
  interface Window {
    logger: typeof Logger
  }
}

beforeAll(async () => {
  harness = await buildModuleHarness('src/services/frontend-debug.ts', 'logger.js')
  server = await startStaticServer(join(webDir, 'dist'), { '/__harness/': harness.folder })
  session = await openSession({ locale: 'en-GB', bridge: null })
})

afterAll(async () => {
  await session.close()
  await server.close()
  harness.remove()
})

async function loadLogger() {
  await session.startOver(server.origin)
  // A string, so the test runner does not rewrite the import.
  await session.page.evaluate("import('/__harness/logger.js').then((module) => { window.logger = module })")
}

const logRequests = () => session.api.filter((request) => request.path === '/debug/log').map((request) => request.body)

describe('front-end logger in Chromium', () => {
  it('sends four queued records and a fifth as one batch at the fifth call', async () => {
    await loadLogger()
    const sentBeforeFifth = await session.page.evaluate(async () => {
      for (let index = 1; index <= 4; index += 1) void window.logger.logFrontendEvent('info', `record ${index}`)
      await new Promise((resolve) => setTimeout(resolve, 200))
      const before = performance.getEntriesByType('resource').filter((entry) => entry.name.endsWith('/debug/log')).length
      await window.logger.logFrontendEvent('info', 'record 5', { n: 5 })
      return before
    })
    expect(sentBeforeFifth).toBe(0)
    expect(logRequests()).toHaveLength(5)
    expect(logRequests()).toContainEqual({ level: 'info', message: 'record 5', data: { n: 5 } })
  })

  it('sends a lone record about a second later, and a warning at once', async () => {
    await loadLogger()
    const timing = await session.page.evaluate(async () => {
      const start = performance.now()
      void window.logger.logFrontendEvent('debug', 'lone')
      await window.logger.logFrontendEvent('warn', 'urgent')
      const warned = performance.now() - start
      while (!performance.getEntriesByType('resource').some((entry) => entry.name.endsWith('/debug/log') && entry.startTime > start + 500)) {
        await new Promise((resolve) => setTimeout(resolve, 50))
      }
      return { warned, flushed: performance.now() - start }
    })
    expect(timing.warned).toBeLessThan(900)
    expect(timing.flushed).toBeGreaterThanOrEqual(950)
    await expect.poll(() => logRequests().map((record) => (record as { message: string }).message), SHOWN).toEqual(['urgent', 'lone'])
  })

  it('flushes queued records when the page unloads', async () => {
    await loadLogger()
    await session.page.evaluate(() => {
      window.logger.installGlobalErrorHooks()
      void window.logger.logFrontendEvent('info', 'leaving soon')
    })
    await session.page.goto(server.origin + BLANK_PATH)
    await expect.poll(() => logRequests(), SHOWN).toEqual([{ level: 'info', message: 'leaving soon' }])
  })
})
