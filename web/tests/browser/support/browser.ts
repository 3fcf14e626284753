import { mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { createRequire } from 'node:module'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { chromium, type BrowserContext, type Page, type Route } from 'playwright-core'
import { createFakeBridge, type FakeBridge } from '../../../src/lib/native/fake-bridge'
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
  // A new fake host and an empty local storage of `origin`, as on a fresh
  // machine, without starting another browser.
  startOver(origin: string): Promise<void>
  close(): Promise<void>
}

export async function createBridge(): Promise<FakeBridge> {
  return createFakeBridge({ wasmBinary: readFileSync(require.resolve('sql.js/dist/sql-wasm.wasm')), home: '/home/tester' })
}

const CORS_HEADERS = {
  'Access-Control-Allow-Origin': '*',
  'Access-Control-Allow-Methods': 'GET, POST, OPTIONS',
  'Access-Control-Allow-Headers': 'Content-Type',
}

// A headless Chromium on a fresh profile, with the fake desktop host behind
// the page's bridge (null: a plain browser) and the local API server routed
// to a recorder.
export async function openSession(options: { locale: string; bridge?: FakeBridge | null }): Promise<Session> {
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

  if (withBridge) {
    await context.exposeBinding('__lumendeskFakeInvoke', async (_source, command: string, args: object) => {
      try {
        return { ok: true, value: await session.bridge!.invoke(command, args) }
      } catch (error) {
        return { ok: false, error: typeof error === 'string' ? error : String(error) }
      }
    })
    await context.addInitScript(() => {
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
    if (request.method() === 'OPTIONS') return route.fulfill({ status: 204, headers: CORS_HEADERS })
    const text = request.postData()
    let body: unknown = text
    try {
      body = text ? JSON.parse(text) : null
    } catch {
      // kept as text
    }
    api.push({ method: request.method(), path: new URL(request.url()).pathname, body })
    return route.fulfill({ status: 200, headers: { ...CORS_HEADERS, 'Content-Type': 'application/json' }, body: '{"ok":true}' })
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
      if (withBridge) session.bridge = await createBridge()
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

// Waits for what the page shows; the first start of a page takes a moment.
export const SHOWN = { timeout: 20_000, interval: 100 }
