import { mkdirSync, writeFileSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openSession, SHOWN, type Session } from './support/browser'
import { buildModuleHarness, mountHarness, type ModuleHarness } from './support/module-harness'
import { standInBuilt, startStandIn, type StandIn } from './support/stand-in'
import { startStaticServer, type StaticServer } from './support/static-server'

// The preview panel's live view against the stand-in local API server: the
// server's preview stays "starting" for a while, then serves the task's
// session folder on a loopback port of its own.

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const screenshots = `${webDir}test-results`
const PAGE = '<!doctype html><title>Site</title><h1>Served live</h1>'

let harness: ModuleHarness
let server: StaticServer
let standIn: StandIn
let session: Session

describe.skipIf(!standInBuilt())('live preview against the stand-in server', () => {
  beforeAll(async () => {
    harness = await buildModuleHarness('tests/browser/support/preview-harness.tsx', 'preview.js')
    server = await startStaticServer(`${webDir}dist`, { '/__harness/': harness.folder })
    mkdirSync(screenshots, { recursive: true })
    // Longer than one polling interval, so the panel polls while starting.
    standIn = await startStandIn({ pageOrigin: server.origin, env: { LUMENDESK_API_PREVIEW_DELAY_MS: '2500' } })
    session = await openSession({ locale: 'en-US', bridge: null, forwardApiTo: standIn.origin })
  })

  afterAll(async () => {
    await session?.close()
    await standIn?.stop()
    await server?.close()
    harness?.remove()
  })

  const page = () => session.page
  const seen = (text: string) => expect.poll(() => page().getByText(text, { exact: true }).count(), SHOWN).toBeGreaterThan(0)

  it('goes from starting to running, shows the served page in the live view and stops', async () => {
    const sessionFolder = join(standIn.home, '.lumendesk', 'sessions', 'live-session')
    mkdirSync(sessionFolder, { recursive: true })
    writeFileSync(join(sessionFolder, 'index.html'), PAGE)
    const options = {
      taskId: 'task-live',
      sessionFolder,
      artifact: { id: 'index', name: 'index.html', type: 'html', content: PAGE, path: join(sessionFolder, 'index.html') },
    }
    await session.startOver(server.origin)
    await mountHarness(page(), 'preview.js', options)

    // The static view first, in its script-only sandbox.
    await expect.poll(() => page().getByTestId('html-preview').getAttribute('sandbox'), SHOWN).toBe('allow-scripts')
    await expect
      .poll(() => page().frameLocator('[data-testid="html-preview"]').getByRole('heading', { name: 'Served live' }).count(), SHOWN)
      .toBe(1)
    await page().getByRole('button', { name: 'Live', exact: true }).click()
    await seen('Starting the preview server...')
    await page().screenshot({ path: `${screenshots}/live-preview-starting.png` })

    const frame = page().getByTestId('live-preview-frame')
    await expect.poll(() => frame.count(), SHOWN).toBe(1)
    const address = await frame.getAttribute('src')
    expect(address).toMatch(/^http:\/\/localhost:\d+\/$/)
    await expect.poll(() => page().getByTestId('live-preview-address').textContent(), SHOWN).toBe(`| ${address}`)
    await expect
      .poll(() => page().frameLocator('[data-testid="live-preview-frame"]').getByRole('heading', { name: 'Served live' }).count(), SHOWN)
      .toBe(1)
    await page().screenshot({ path: `${screenshots}/live-preview-running.png` })

    const startAt = session.api.findIndex((request) => request.path === '/preview/start')
    expect(JSON.parse(String(session.api[startAt]?.body))).toEqual({ taskId: 'task-live', workDir: sessionFolder })
    // Polled while starting (the reply after 2 s still says so), and no more once running.
    const polls = () => session.api.slice(startAt).filter((request) => request.path === '/preview/status/task-live').length
    const pollsWhenRunning = polls()
    expect(pollsWhenRunning).toBeGreaterThanOrEqual(2)

    await page().getByRole('button', { name: 'Stop server' }).click()
    await seen('Start preview')
    expect(await frame.count()).toBe(0)
    expect(session.api.some((request) => request.path === '/preview/stop')).toBe(true)
    await expect.poll(() => fetch(`${standIn.origin}/preview/status/task-live`).then((reply) => reply.json()), SHOWN).toMatchObject({ status: 'stopped' })
    await expect.poll(() => fetch(address!).then(() => 'served', () => 'closed'), SHOWN).toBe('closed')
    expect(polls()).toBe(pollsWhenRunning)
  })
})
