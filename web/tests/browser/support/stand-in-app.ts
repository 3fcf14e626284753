import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import type { Page } from 'playwright-core'
import type { FakeBridge } from '../../../src/test/fake-bridge'
import { createBridge, openSession, SHOWN, type Session } from './browser'
import { startStandIn, type StandIn } from './stand-in'
import { startStaticServer, type StaticServer } from './static-server'

// The built interface in headless Chromium with the fake desktop host, its
// local API calls answered by the project's stand-in server, signed in
// through the stand-in's SMS code.

const webDir = fileURLToPath(new URL('../../..', import.meta.url))
const DATABASE = 'sqlite:lumendesk.db'

export interface JournalEntry {
  method: string
  path: string
  body: Record<string, unknown> | null
}

export interface StandInApp {
  server: StaticServer
  standIn: StandIn
  session: Session
  bridge: FakeBridge
  page: Page
  // The requests the stand-in answered, oldest first.
  journal(): JournalEntry[]
  // A statement on the page's database, as the interface runs them.
  execute(query: string, values?: unknown[]): Promise<void>
  // Rows of a query on that database, each as an object.
  select(query: string, values?: unknown[]): Record<string, unknown>[]
  close(): Promise<void>
}

export async function signInWithSmsCode(page: Page, origin: string, standIn: StandIn, mobile = '13900139000'): Promise<void> {
  await page.goto(origin + '/')
  await page.getByLabel('手机号').waitFor({ timeout: SHOWN.timeout })
  await page.getByLabel('手机号').fill(mobile)
  const mark = standIn.printed()
  await page.getByRole('button', { name: '获取验证码' }).click()
  const code = await standIn.nextLoginCode(mobile, mark)
  await page.getByLabel('短信验证码').fill(code)
  await page.getByRole('button', { name: '验证并登录' }).click()
  await page.getByRole('heading', { name: '今天想研究些什么？' }).waitFor({ timeout: SHOWN.timeout })
}

export async function openStandInApp(env: Record<string, string> = {}): Promise<StandInApp> {
  const server = await startStaticServer(join(webDir, 'dist'))
  const journalDir = mkdtempSync(join(tmpdir(), 'lumendesk-journal-'))
  const journalFile = join(journalDir, 'journal.jsonl')
  const standIn = await startStandIn({ pageOrigin: server.origin, env: { LUMENDESK_API_JOURNAL: journalFile, ...env } })
  const bridge = await createBridge(standIn.home)
  const session = await openSession({ locale: 'zh-CN', bridge, signedIn: false, forwardApiTo: standIn.origin })
  // The session's forwarding waits for a whole reply; run streams go to the
  // server directly so their events arrive as they are sent.
  await session.page.route(/^http:\/\/localhost:2620\/agent(\/|$)/, (route) =>
    route.continue({ url: route.request().url().replace('http://localhost:2620', standIn.origin) }),
  )
  await signInWithSmsCode(session.page, server.origin, standIn)
  // The home page can show before the page has connected to its database and
  // made its own tables (knowledge_docs among them); tests write rows there.
  const deadline = Date.now() + SHOWN.timeout
  while (!bridge.database()?.exec("SELECT 1 FROM sqlite_master WHERE name = 'knowledge_docs'")[0]) {
    if (Date.now() > deadline) throw new Error('the page did not set up its database after signing in')
    await new Promise((resolve) => setTimeout(resolve, 50))
  }
  return {
    server,
    standIn,
    session,
    bridge,
    page: session.page,
    journal: () =>
      existsSync(journalFile)
        ? readFileSync(journalFile, 'utf8')
            .split('\n')
            .filter(Boolean)
            .map((text) => JSON.parse(text) as JournalEntry)
        : [],
    async execute(query, values = []) {
      await bridge.invoke('plugin:sql|load', { db: DATABASE })
      await bridge.invoke('plugin:sql|execute', { db: DATABASE, query, values })
    },
    select(query, values = []) {
      const result = bridge.database()?.exec(query, values as never)[0]
      if (!result) return []
      return result.values.map((row) => Object.fromEntries(result.columns.map((column, index) => [column, row[index]])))
    },
    async close() {
      await session.close()
      await standIn.stop()
      await server.close()
      rmSync(journalDir, { recursive: true, force: true })
    },
  }
}
