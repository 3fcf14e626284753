import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium, type BrowserContext, type Page, type Route } from 'playwright-core'
import { createFakeBridge, type FakeBridge } from '../../../src/test/fake-bridge'
import { FakeLocalApi } from '../../../src/test/fake-local-api'
import { BLANK_PATH } from './static-server'

const require = createRequire(import.meta.url)

export const CHROMIUM_ARGS = [
  '--headless',
  '--no-sandbox',
  '--disable-gpu',
  '--disable-quic',
  '--no-first-run',
  '--disable-background-networking',
  '--disable-component-update',
  '--disable-sync',
]

export interface ApiRequest {
  method: string
  path: string
  body: unknown
}

export interface Session {
  context: BrowserContext
  page: Page
  bridge: FakeBridge | null
  // Requests that reached the (routed) local API server.
  api: ApiRequest[]
  // What answers them: the health check and the account service.
  localApi: FakeLocalApi
  // While set, health checks wait for it before they are answered.
  healthGate: Promise<void> | null
  // A new fake host and an empty local storage of `origin`, as on a fresh
  // machine, without starting another browser.
  startOver(origin: string): Promise<void>
  close(): Promise<void>
}

export async function createBridge(home = '/home/tester'): Promise<FakeBridge> {
  return createFakeBridge({ wasmBinary: readFileSync(require.resolve('sql.js/dist/sql-wasm.wasm')), home })
}

const CORS_HEADERS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
  'Access-Control-Allow-Headers': 'Content-Type, Authorization, X-Lumendesk-Client, x-client-app, X-Lumendesk-Version',
}

// A signed-in account in the fake host's protected storage, as a earlier
// sign-in leaves it.
export function storeSignedInSession(bridge: FakeBridge, localApi: FakeLocalApi, account = 'reader'): void {
  const tokens = localApi.issueTokens(account)
  const now = Date.now()
  const session = {
    accessToken: tokens.access_token,
    refreshToken: tokens.refresh_token,
    tokenType: tokens.token_type,
    expiresAt: now + tokens.expires_in * 1000,
    refreshExpiresAt: now + tokens.refresh_expires_in * 1000,
    user: tokens.user,
  }
  bridge.secrets.set('nyOrvaneSession', JSON.stringify(session))
}

// A headless Chromium on a fresh profile, with the fake desktop host behind
// the page's bridge (null: a plain browser) and the local API server routed
// to a fake that reports Claude Code and runs the account service. With the
// bridge, the host holds a signed-in session unless `signedIn` is false.
// With `forwardApiTo` (the origin of a real server), requests go there
// instead.
export async function openSession(options: {
  locale: string
  bridge?: FakeBridge | null
  signedIn?: boolean
  forwardApiTo?: string
}): Promise<Session> {
  const profile = mkdtempSync(join(tmpdir(), 'lumendesk-chromium-'))
  const context = await chromium.launchPersistentContext(profile, {
    executablePath: '/usr/bin/chromium',
    args: CHROMIUM_ARGS,
    headless: true,
    locale: options.locale,
    viewport: { width: 1200, height: 800 },
  })
  const withBridge = options.bridge !== null
  const api: ApiRequest[] = []
  const session = {} as Session
  session.bridge = withBridge ? (options.bridge ?? (await createBridge())) : null
  session.localApi = new FakeLocalApi()
  session.healthGate = null
  const signIn = () => {
    if (session.bridge && options.signedIn !== false) storeSignedInSession(session.bridge, session.localApi)
  }
  signIn()

  if (withBridge) {
    // Like the desktop host, the fake serves the application's top frame
    // only: a frame inside the page (an artifact preview) gets no bridge.
    await context.exposeBinding('__lumendeskFakeInvoke', async (source, command: string, args: object) => {
      if (source.frame.parentFrame()) return { ok: false, error: 'the bridge serves the top frame only' }
      try {
        return { ok: true, value: await session.bridge!.invoke(command, args) }
      } catch (error) {
        return { ok: false, error: typeof error === 'string' ? error : String(error) }
      }
    })
    await context.addInitScript(() => {
      if (window !== window.top) return
      type Reply = { ok: boolean; value?: unknown; error?: string }
      const host = window as unknown as { __lumendeskFakeInvoke: (command: string, args: object) => Promise<Reply> }
      window.__LUMENDESK_IPC__ = {
        invoke: async (command: string, args?: object) => {
          const reply = await host.__lumendeskFakeInvoke(command, args ?? {})
          if (!reply.ok) throw reply.error
          return reply.value
        },
      }
    })
  }

  await context.route('http://localhost:2620/**', async (route: Route) => {
    const request = route.request()
    if (options.forwardApiTo) {
      const url = new URL(request.url())
      if (request.method() !== 'OPTIONS') api.push({ method: request.method(), path: url.pathname, body: request.postData() })
      if (url.pathname.startsWith('/health/') && session.healthGate) await session.healthGate
      try {
        return await route.fulfill({ response: await route.fetch({ url: options.forwardApiTo + url.pathname + url.search }) })
      } catch {
        // The page may have gone (a reload) while the reply was on its way.
        return route.abort('connectionrefused').catch(() => undefined)
      }
    }
    if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: CORS_HEADERS })
    const text = request.postData()
    let body: unknown = text
    try {
      body = text ? JSON.parse(text) : null
    } catch {
      // kept as text
    }
    const path = new URL(request.url()).pathname
    api.push({ method: request.method(), path, body })
    if (path.startsWith('/health/') && session.healthGate) await session.healthGate
    const reply = session.localApi.handle({ method: request.method(), url: request.url(), headers: await request.allHeaders(), body: text })
    if (!reply) return route.fulfill({ status: 200, headers: { ...CORS_HEADERS, 'Content-Type': 'application/json' }, body: '{"ok":true}' })
    return route.fulfill({ status: reply.status, headers: { ...CORS_HEADERS, ...reply.headers }, body: reply.body })
  })

  const page = context.pages()[0] ?? (await context.newPage())
  return Object.assign(session, {
    context,
    page,
    api,
    async startOver(origin: string) {
      await page.goto(origin + BLANK_PATH)
      await page.evaluate(() => localStorage.clear())
      api.length = 0
      session.localApi = new FakeLocalApi()
      session.healthGate = null
      if (withBridge) session.bridge = await createBridge()
      signIn()
    },
    async close() {
      await context.close()
      rmSync(profile, { recursive: true, force: true })
    },
  })
}

// Writes one settings row as the settings store does.
export async function putSetting(bridge: FakeBridge, key: string, value: unknown): Promise<void> {
  await bridge.invoke('plugin:sql|load', { db: 'sqlite:lumendesk.db' })
  await bridge.invoke('plugin:sql|execute', {
    db: 'sqlite:lumendesk.db',
    query: 'INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)',
    values: [key, JSON.stringify(value)],
  })
}

export function settingsRows(bridge: FakeBridge | null): Record<string, unknown> {
  const result: Record<string, unknown> = {}
  for (const [key, value] of bridge?.database()?.exec('SELECT key, value FROM settings')[0]?.values ?? []) {
    result[String(key)] = JSON.parse(String(value))
  }
  return result
}

// Scales every wait on a slow machine, as for the window tests (the test
// command sets it on small machines).
export const TIME_FACTOR = Math.max(1, Number(process.env.LUMENDESK_TEST_TIME_FACTOR) || 1)

// Waits for what the page shows; the first start of a page takes a moment.
export const SHOWN = { timeout: 20_000 * TIME_FACTOR, interval: 100 }

// Signs in through the login dialog with the fake service's account.
export async function signInWithPassword(page: Page, account = 'reader', password = 'correct horse'): Promise<void> {
  await page.getByRole('button', { name: '使用账号密码登录' }).click()
  await page.getByLabel('账号', { exact: true }).fill(account)
  await page.getByLabel('密码', { exact: true }).fill(password)
  await page.getByRole('button', { name: '登录账号' }).click()
}

// With the page clock installed before the code was sent: the labels the
// get-code button shows over the next 60 seconds, each one once.
export async function codeButtonLabels(page: Page): Promise<(string | null)[]> {
  const codeButton = page.getByRole('button', { name: /^(\d+s|获取验证码)$/ })
  const labels = [await codeButton.textContent()]
  for (let second = 0; second < 60; second += 1) {
    await page.clock.runFor(1000)
    const label = await codeButton.textContent()
    if (label !== labels[labels.length - 1]) labels.push(label)
  }
  return labels
}

export const COUNTDOWN_LABELS = [...Array.from({ length: 60 }, (_, index) => `${60 - index}s`), '获取验证码']
