import { mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openSession, putSetting, settingsRows, SHOWN, signInWithPassword, type Session } from './support/browser'
import { startStaticServer, type StaticServer } from './support/static-server'

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const screenshots = `${webDir}test-results`

let server: StaticServer
const sessions: Record<string, Session> = {}

beforeAll(async () => {
  server = await startStaticServer(`${webDir}dist`)
  mkdirSync(screenshots, { recursive: true })
  for (const locale of ['en-GB', 'zh-TW']) sessions[locale] = await openSession({ locale })
})

afterAll(async () => {
  for (const session of Object.values(sessions)) await session.close()
  await server.close()
})

// A fresh machine in a browser of the given language, at `path`.
async function open(locale: string, path = '/'): Promise<Session> {
  const session = sessions[locale]
  await session.startOver(server.origin)
  await session.page.goto(server.origin + path)
  return session
}

async function headingShown(session: Session, name: string) {
  await expect.poll(() => session.page.getByRole('heading', { name }).count(), SHOWN).toBe(1)
}

const HOME_EN = 'What shall we research today?'
const HOME_ZH = '今天想研究些什么？'

describe('the built interface in Chromium', () => {
  it('shows the error page for a path that no route matches', async () => {
    const session = await open('en-GB', '/no/such/page')
    await headingShown(session, 'Application Error')
    expect(await session.page.locator('pre').textContent()).toBe('404 Not Found')
    await session.page.getByRole('link', { name: 'Back to Home' }).click()
    await headingShown(session, HOME_EN)
  })

  it.each([
    ['zh-TW', 'zh-CN', '知微研读', HOME_ZH],
    ['en-GB', 'en-US', 'Lumendesk', HOME_EN],
  ])('gives a %s browser the %s interface and title, stored in lumendesk.db', async (locale, language, title, heading) => {
    const session = await open(locale)
    await headingShown(session, heading)
    expect(await session.page.title()).toBe(title)
    expect(await session.page.evaluate(() => document.documentElement.lang)).toBe(language)
    await expect.poll(() => settingsRows(session.bridge).language, SHOWN).toBe(language)
    expect(settingsRows(session.bridge).workDir).toBe('/home/tester/.lumendesk')
    // The logging switches went to the local API server at start.
    expect(session.api.find((request) => request.path === '/debug/settings')?.body).toEqual({
      debugEnabled: false,
      debugExpiresAt: null,
      debugMaxBytes: 104857600,
    })
  })

  it('keeps dark mode, the warm tint and the accent colour across reloads', async () => {
    const session = await open('en-GB')
    await headingShown(session, HOME_EN)
    const look = () =>
      session.page.evaluate(() => {
        const root = document.documentElement
        return {
          classes: [...root.classList].sort(),
          primary: root.style.getPropertyValue('--primary'),
          background: getComputedStyle(document.body).backgroundColor,
        }
      })
    expect((await look()).classes).toEqual([])

    // What the appearance settings store: one row per member.
    for (const [key, value] of Object.entries({ theme: 'dark', backgroundStyle: 'warm', accentColor: 'blue' })) {
      await putSetting(session.bridge!, key, value)
    }
    const expected = { classes: ['bg-warm', 'dark'], primary: 'oklch(0.6232 0.1914 262.881)', background: 'oklch(0.18 0.015 60)' }
    for (let reload = 0; reload < 2; reload += 1) {
      await session.page.reload()
      await expect.poll(look, SHOWN).toEqual(expected)
    }
  })

  it('sends uncaught errors to /debug/log', async () => {
    const session = await open('en-GB')
    await headingShown(session, HOME_EN)
    await session.page.evaluate(() => {
      setTimeout(() => {
        throw new Error('boom from the page')
      })
      void Promise.reject(new Error('nobody waited'))
    })
    const records = () =>
      session.api
        .filter((request) => request.path === '/debug/log' && (request.body as { level?: string } | null)?.level === 'error')
        .map((request) => request.body)
    await expect.poll(() => records().length, SHOWN).toBe(2)
    expect(records()).toEqual(
      expect.arrayContaining([
        expect.objectContaining({
          level: 'error',
          message: 'Uncaught Error: boom from the page',
          data: expect.objectContaining({ module: 'FrontendApp', event: 'window.error' }),
        }),
        expect.objectContaining({
          level: 'error',
          message: 'Unhandled promise rejection',
          data: expect.objectContaining({
            event: 'window.unhandledrejection',
            error: expect.objectContaining({ message: 'nobody waited' }),
          }),
        }),
      ]),
    )
  })

  it.each(['light', 'dark'])('draws the frame in %s mode', async (mode) => {
    const session = await open('zh-TW')
    await headingShown(session, HOME_ZH)
    await putSetting(session.bridge!, 'theme', mode)
    await session.page.reload()
    await headingShown(session, HOME_ZH)
    await session.page.evaluate(() => document.fonts.ready)
    expect(await session.page.evaluate(() => document.documentElement.classList.contains('dark'))).toBe(mode === 'dark')
    await session.page.screenshot({ path: `${screenshots}/frame-${mode}.png` })
  })

  it('runs in a plain browser without the desktop bridge', async () => {
    const session = await openSession({ locale: 'en-GB', bridge: null })
    try {
      await session.page.goto(server.origin + '/library')
      // Without the desktop host the session lives in the page only.
      await signInWithPassword(session.page)
      await headingShown(session, 'Library')
      const mirror = await session.page.evaluate(() => JSON.parse(localStorage.getItem('lumendesk_settings') ?? '{}'))
      expect(mirror.workDir).toBe('~/.lumendesk')
    } finally {
      await session.close()
    }
  })
})
