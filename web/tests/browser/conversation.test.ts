import { existsSync, mkdirSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { FakeBridge } from '../../src/test/fake-bridge'
import { createBridge, openSession, SHOWN, type Session } from './support/browser'
import { standInBuilt, startStandIn, type StandIn } from './support/stand-in'
import { signInWithSmsCode } from './support/stand-in-app'
import { startStaticServer, type StaticServer } from './support/static-server'

// One conversation after another in the built interface against the
// project's stand-in local API server: from the home page to a finished
// task, a question the agent asks, an image run and the scroll follow.

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const screenshots = join(webDir, 'test-results')
const INPUT = '描述您的研究任务，或直接提问...'
const REPLY = '回复...'

interface JournalEntry {
  method: string
  path: string
  body: Record<string, unknown> | null
}

let server: StaticServer
let standIn: StandIn
let session: Session
let bridge: FakeBridge
let journalDir: string

function journal(): JournalEntry[] {
  const file = join(journalDir, 'journal.jsonl')
  if (!existsSync(file)) return []
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((text) => JSON.parse(text) as JournalEntry)
}

const page = (): Page => session.page

// Events of a scripted run stream, as the local API server frames them.
function eventStream(events: object[]): string {
  return events.map((event) => `data: ${JSON.stringify(event)}\n\n`).join('')
}

function signIn() {
  return signInWithSmsCode(page(), server.origin, standIn)
}

async function startFromHome(prompt: string) {
  await page().goto(server.origin + '/')
  const box = page().getByPlaceholder(INPUT)
  await box.fill(prompt)
  await box.press('Enter')
  await expect.poll(() => new URL(page().url()).pathname, SHOWN).toBe('/task')
}

const planCard = () => page().getByTestId('plan-card')
const idle = () => expect.poll(() => page().getByTestId('running-tool').count(), SHOWN).toBe(0)

describe.skipIf(!standInBuilt())('conversations against the stand-in server', () => {
  beforeAll(async () => {
    mkdirSync(screenshots, { recursive: true })
    server = await startStaticServer(join(webDir, 'dist'))
    journalDir = mkdtempSync(join(tmpdir(), 'lumendesk-journal-'))
    standIn = await startStandIn({
      pageOrigin: server.origin,
      env: { LUMENDESK_API_JOURNAL: join(journalDir, 'journal.jsonl'), LUMENDESK_API_STREAM_DELAY_MS: '30' },
    })
    bridge = await createBridge(standIn.home)
    session = await openSession({ locale: 'zh-CN', bridge, signedIn: false, forwardApiTo: standIn.origin })
    // The session's forwarding waits for a whole reply; run streams go to
    // the server directly so their events arrive as they are sent.
    await session.page.route(/^http:\/\/localhost:2620\/agent(\/|$)/, (route) =>
      route.continue({ url: route.request().url().replace('http://localhost:2620', standIn.origin) }),
    )
    await signIn()
  })

  afterAll(async () => {
    await session?.close()
    await standIn?.stop()
    await server?.close()
    if (journalDir) rmSync(journalDir, { recursive: true, force: true })
  })

  it('goes from the home page through the approved plan to a finished task with a file card', async () => {
    await page().emulateMedia({ colorScheme: 'light' })
    await page().goto(server.origin + '/')
    await page().getByPlaceholder(INPUT).waitFor()
    await page().screenshot({ path: join(screenshots, 'home-light.png') })
    await page().emulateMedia({ colorScheme: 'dark' })
    await expect.poll(() => page().evaluate(() => document.documentElement.classList.contains('dark')), SHOWN).toBe(true)
    await page().screenshot({ path: join(screenshots, 'home-dark.png') })
    await page().emulateMedia({ colorScheme: 'light' })

    await startFromHome('写一份关于稀疏注意力的研究笔记')
    await expect.poll(() => page().getByTestId('user-message').first().textContent(), SHOWN).toContain('写一份关于稀疏注意力的研究笔记')
    await expect.poll(() => planCard().getByRole('button', { name: '开始执行' }).count(), SHOWN).toBe(1)
    expect(await planCard().locator('li').count()).toBe(3)
    await planCard().getByRole('button', { name: '开始执行' }).click()

    await idle()
    await page().getByRole('button', { name: '显示 1 个步骤' }).click()
    await expect.poll(() => page().getByTestId('tool-row').count(), SHOWN).toBe(1)
    const row = page().getByTestId('tool-row').first()
    expect(await row.getAttribute('data-state')).toBe('done')
    expect(await row.textContent()).toContain('Write')
    expect(await row.textContent()).toContain('File created successfully')
    const card = page().getByTestId('file-reference-card')
    await expect.poll(() => card.count(), SHOWN).toBe(1)
    expect(await card.textContent()).toMatch(/\.md/)
    expect(await planCard().getByRole('button', { name: '开始执行' }).count()).toBe(0)
    expect(await page().getByTestId('result-line').count()).toBe(0)

    await page().screenshot({ path: join(screenshots, 'task-finished-light.png') })
    await page().emulateMedia({ colorScheme: 'dark' })
    await expect.poll(() => page().evaluate(() => document.documentElement.classList.contains('dark')), SHOWN).toBe(true)
    await page().screenshot({ path: join(screenshots, 'task-finished-dark.png') })
    await page().emulateMedia({ colorScheme: 'light' })
  })

  it('draws step groups, a Markdown table, a formula and the result line with cost and duration', async () => {
    await page().route('**/agent/execute', (route) =>
      route.fulfill({
        status: 200,
        headers: { 'Content-Type': 'text/event-stream', 'Access-Control-Allow-Origin': '*' },
        body: eventStream([
          { type: 'session', sessionId: 'sess_scripted' },
          { type: 'text', content: '读取数据' },
          { type: 'tool_use', id: 't1', name: 'Read', input: { file_path: '/home/tester/data.csv' } },
          { type: 'tool_use', id: 't2', name: 'Bash', input: { command: 'python analyse.py' } },
          { type: 'tool_result', toolUseId: 't2', output: 'done\nok' },
          { type: 'tool_result', toolUseId: 't1', output: 'a,b\n1,2\n3,4' },
          { type: 'text', content: '| 模型 | 准确率 |\n|---|---|\n| A | 0.91 |\n| B | 0.87 |\n\n误差为 $\\sigma^2 = \\frac{1}{n}\\sum x_i^2$。' },
          { type: 'result', subtype: 'error_during_execution', content: 'error_during_execution', cost: 0.0421, duration: 12345 },
          { type: 'done' },
        ]),
      }),
    )
    try {
      await startFromHome('分析实验数据')
      await expect.poll(() => planCard().getByRole('button', { name: '开始执行' }).count(), SHOWN).toBe(1)
      await planCard().getByRole('button', { name: '开始执行' }).click()
      await expect.poll(() => page().getByTestId('result-line').count(), SHOWN).toBe(1)
      expect(await page().getByTestId('result-line').textContent()).toMatch(/ · \$ 0\.0421 · 12\.3s$/)

      const group = page().getByTestId('step-group')
      expect(await group.count()).toBe(1)
      expect(await group.textContent()).toContain('读取数据')
      // Paired by id, though the results came in the other order.
      await group.getByRole('button', { name: '显示 2 个步骤' }).click()
      const rows = group.getByTestId('tool-row')
      expect(await rows.nth(0).textContent()).toContain('Read 3 lines')
      expect(await rows.nth(1).textContent()).toContain('2 lines of output')

      const table = page().locator('[data-testid="assistant-text"] table')
      expect(await table.locator('th').allTextContents()).toEqual(['模型', '准确率'])
      expect(await table.locator('tbody tr').count()).toBe(2)
      expect(await page().locator('[data-testid="assistant-text"] .katex').count()).toBe(1)
    } finally {
      await page().unroute('**/agent/execute')
    }
  })

  it('pauses for the agent question, sends the answers once and goes on', async () => {
    await startFromHome('[scenario:ask] 写一份报告')
    await expect.poll(() => planCard().getByRole('button', { name: '开始执行' }).count(), SHOWN).toBe(1)
    const before = journal().length
    await planCard().getByRole('button', { name: '开始执行' }).click()
    const form = page().getByTestId('question-form')
    await expect.poll(() => form.count(), SHOWN).toBe(1)
    const submit = form.getByRole('button', { name: '提交回答' })
    expect(await submit.isDisabled()).toBe(true)
    await form.getByRole('button', { name: /English/ }).click()
    await form.getByRole('button', { name: /参考文献/ }).click()
    await form.getByRole('button', { name: /摘要/ }).click()
    await submit.click()
    await expect.poll(() => form.count(), SHOWN).toBe(0)
    await idle()
    await expect.poll(() => page().getByTestId('file-reference-card').count(), SHOWN).toBe(1)

    const replies = journal()
      .slice(before)
      .filter((entry) => entry.path === '/agent')
    expect(replies).toHaveLength(1)
    expect(replies[0].body?.prompt).toBe('报告使用哪种语言？: English\n需要包含哪些部分？: 参考文献, 摘要')
  })

  it('sends a pasted image as a direct run carrying it', async () => {
    await page().goto(server.origin + '/')
    const box = page().getByPlaceholder(INPUT)
    await box.fill('[scenario:direct] 这张图里是什么？')
    await box.evaluate((element) => {
      const bytes = Uint8Array.from(atob('iVBORw0KGgoAAAANSUhEUgAAAAEAAAABCAYAAAAfFcSJAAAADUlEQVR42mNk+M9QDwADhgGAWjR9awAAAABJRU5ErkJggg=='), (c) => c.charCodeAt(0))
      const data = new DataTransfer()
      data.items.add(new File([bytes], 'dot.png', { type: 'image/png' }))
      element.dispatchEvent(new ClipboardEvent('paste', { clipboardData: data, bubbles: true, cancelable: true }))
    })
    await expect.poll(() => page().getByTestId('attachment-chip').count(), SHOWN).toBe(1)
    const before = journal().length
    await box.press('Enter')
    await expect.poll(() => new URL(page().url()).pathname, SHOWN).toBe('/task')
    await idle()
    await expect.poll(() => journal().slice(before).some((entry) => entry.path === '/agent'), SHOWN).toBe(true)
    const direct = journal()
      .slice(before)
      .find((entry) => entry.path === '/agent')!
    expect(journal().slice(before).some((entry) => entry.path === '/agent/plan')).toBe(false)
    const images = direct.body?.images as { data: string; mimeType: string }[]
    expect(images).toHaveLength(1)
    expect(images[0].mimeType).toBe('image/png')
    expect(await page().getByTestId('user-message').first().locator('img').count()).toBe(1)
  })

  it('stops following the stream once the user scrolls up', async () => {
    await page().setViewportSize({ width: 1200, height: 420 })
    try {
      await startFromHome('[scenario:slow] 写一份很长的综述')
      await expect.poll(() => planCard().getByRole('button', { name: '开始执行' }).count(), SHOWN).toBe(1)
      await planCard().getByRole('button', { name: '开始执行' }).click()
      const area = page().getByTestId('message-area')
      // The view follows the new messages by itself...
      await expect.poll(() => area.evaluate((box) => box.scrollTop), SHOWN).toBeGreaterThan(100)
      await area.evaluate((box) => box.scrollTo({ top: 0 }))
      const top = await area.evaluate((box) => box.scrollTop)
      // ...until the user scrolls up: new messages keep arriving, the view stays.
      const count = await page().locator('[data-testid="message-list"] > *').count()
      await expect.poll(() => page().locator('[data-testid="message-list"] > *').count(), { timeout: 40_000, interval: 200 }).toBeGreaterThan(count)
      await page().waitForTimeout(500)
      expect(await area.evaluate((box) => box.scrollTop)).toBe(top)
      expect(await page().getByTitle('回到底部').count()).toBe(1)
      const stop = page().getByRole('button', { name: '停止' })
      if (await stop.count()) await stop.click()
      await idle()
    } finally {
      await page().setViewportSize({ width: 1200, height: 800 })
    }
  })

  it('answers a reply on the finished task with a continuation', async () => {
    await startFromHome('[scenario:direct] 你好')
    await idle()
    const reply = page().getByPlaceholder(REPLY)
    await expect.poll(() => reply.isDisabled(), SHOWN).toBe(false)
    const before = journal().length
    await reply.fill('再详细一点')
    await reply.press('Enter')
    await idle()
    await expect.poll(() => journal().slice(before).filter((entry) => entry.path === '/agent').length, SHOWN).toBe(1)
    expect(journal().slice(before).find((entry) => entry.path === '/agent')?.body?.prompt).toBe('再详细一点')
  })
})
