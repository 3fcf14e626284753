import { mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openSession, SHOWN, type Session } from './support/browser'
import { startStaticServer, type StaticServer } from './support/static-server'

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const screenshots = `${webDir}test-results`
const HOME = 'What shall we research today?'

let server: StaticServer
let session: Session

beforeAll(async () => {
  server = await startStaticServer(`${webDir}dist`)
  mkdirSync(screenshots, { recursive: true })
  session = await openSession({ locale: 'en-GB' })
})

afterAll(async () => {
  await session.close()
  await server.close()
})

const page = () => session.page
const heading = (name: string) => page().getByRole('heading', { name })
const shown = (name: string) => expect.poll(() => heading(name).count(), SHOWN).toBe(1)

// Opens `path` with the health check held until `release` runs.
async function openHeld(path: string) {
  await session.startOver(server.origin)
  let release!: () => void
  session.healthGate = new Promise<void>((resolve) => (release = resolve))
  await page().goto(server.origin + path)
  return () => {
    session.healthGate = null
    release()
  }
}

describe('the set-up guard in Chromium', () => {
  it('waits with its text, then shows the set-up page while Claude Code is missing', async () => {
    const release = await openHeld('/')
    await expect.poll(() => page().getByText('Checking environment...').count(), SHOWN).toBe(1)
    session.localApi.health = { kind: 'missing' }
    release()
    await shown('Welcome to Lumendesk')
    expect(await page().getByText('Checking environment...').count()).toBe(0)
    await page().getByRole('button', { name: 'Claude Code' }).click()
    await expect.poll(() => page().getByText('npm install -g @anthropic-ai/claude-code').count(), SHOWN).toBe(1)
    expect(await page().getByRole('button', { name: 'Install required tools' }).isDisabled()).toBe(true)
    await page().screenshot({ path: `${screenshots}/setup-page.png` })

    await session.context.grantPermissions(['clipboard-read', 'clipboard-write'], { origin: server.origin })
    await page().getByRole('button', { name: 'Copy' }).first().click()
    await expect.poll(() => page().evaluate(() => navigator.clipboard.readText()), SHOWN).toBe('npm install -g @anthropic-ai/claude-code')
    await page().getByRole('button', { name: 'Skip for now' }).click()
    await shown(HOME)
  })

  it('shows the home page when Claude Code is there', async () => {
    const release = await openHeld('/')
    release()
    await shown(HOME)
    expect(session.api.filter((request) => request.path === '/health/dependencies')).toHaveLength(1)
  })

  it('shows the server error after its tries, and the list after Retry', async () => {
    await session.startOver(server.origin)
    session.localApi.health = { kind: 'down' }
    await page().goto(server.origin + '/setup')
    await expect.poll(() => page().getByText('Unable to check dependencies').count(), { ...SHOWN, timeout: 30_000 }).toBe(1)
    expect(await page().locator('pre').textContent()).toMatch(/^HTTP 503/)
    session.localApi.health = { kind: 'ready' }
    await page().getByRole('button', { name: 'Retry' }).click()
    await expect.poll(() => page().getByText('Claude Code').count(), SHOWN).toBe(1)
    await page().getByRole('button', { name: 'Continue' }).click()
    await shown(HOME)
  })
})
