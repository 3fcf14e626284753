import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openSession, SHOWN, TIME_FACTOR, type Session } from './support/browser'
import type { Conversation } from './support/message-list-harness'
import { buildModuleHarness, mountHarness, type ModuleHarness } from './support/module-harness'
import { startStaticServer, type StaticServer } from './support/static-server'

// Conversations far larger than a screen, in the task page's list: only
// what is near the view is drawn, and a huge answer shows its start at once.

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const screenshots = join(webDir, 'test-results')

let harness: ModuleHarness
let server: StaticServer
let session: Session

const page = () => session.page

async function show(conversation: Conversation, before?: () => Promise<unknown>) {
  await session.startOver(server.origin)
  await before?.()
  await mountHarness(page(), 'messages.js', conversation)
}

// Counts the answers and failures of the workers the page starts from now on.
const watchWorkers = () =>
  page().evaluate(() => {
    const Original = window.Worker
    const seen = { answers: 0, errors: [] as string[] }
    Object.assign(window, { seenWorkers: seen })
    window.Worker = class extends Original {
      constructor(url: string | URL, options?: WorkerOptions) {
        super(url, options)
        this.addEventListener('message', () => seen.answers++)
        this.addEventListener('error', (event) => seen.errors.push(event.message))
      }
    }
  })
const seenWorkers = () => page().evaluate(() => (window as unknown as { seenWorkers: { answers: number; errors: string[] } }).seenWorkers)

const count = (selector: string) => page().locator(selector).count()
const area = () => page().getByTestId('message-area')

describe('long conversations', () => {
  beforeAll(async () => {
    harness = await buildModuleHarness('tests/browser/support/message-list-harness.tsx', 'messages.js')
    server = await startStaticServer(join(webDir, 'dist'), { '/__harness/': harness.folder })
    mkdirSync(screenshots, { recursive: true })
    session = await openSession({ locale: 'en-US', bridge: null })
  })

  afterAll(async () => {
    await session?.close()
    await server?.close()
    harness?.remove()
  })

  it('shows the first lines of a 10,000-line answer with formulas typeset near the view only', async () => {
    await show({ kind: 'long-message', lines: 10000 }, watchWorkers)
    await expect.poll(() => page().getByText('Line 1:', { exact: false }).first().isVisible(), SHOWN).toBe(true)
    await expect.poll(() => count('.katex'), SHOWN).toBeGreaterThan(0)
    await page().screenshot({ path: `${screenshots}/long-answer-start.png` })
    // The rest is drawn as the reader nears it: little of it at first.
    expect(await count('[data-testid="assistant-text"] li')).toBeLessThan(2000)
    const last = page().getByText('Line 10000:', { exact: false })
    await expect
      .poll(async () => {
        await area().evaluate((box) => (box.scrollTop = box.scrollHeight))
        return last.count()
      }, { ...SHOWN, timeout: 90_000 * TIME_FACTOR })
      .toBe(1)
    await expect.poll(() => last.isVisible(), SHOWN).toBe(true)
    // The pieces after the first were parsed by the parser's worker, which loaded.
    const workers = await seenWorkers()
    expect(workers.errors).toEqual([])
    expect(workers.answers).toBeGreaterThan(0)
    // Past the message's budget of formulas the source is shown as it is.
    expect(await count('.katex')).toBeLessThan(1000)
    expect(await last.locator('.katex').count()).toBe(0)
    expect(await last.textContent()).toContain('$x_{10000} = \\frac{10000}{2}$')
  }, 150_000 * TIME_FACTOR)

  it('holds only the part of a 10,000-line answer near the view, and keeps the line in view still while the parts above it are drawn', async () => {
    await show({ kind: 'long-message', lines: 10000 })
    await expect.poll(() => page().getByText('Line 1:', { exact: false }).first().isVisible(), SHOWN).toBe(true)
    const lines = () => count('[data-testid="assistant-text"] li')
    // The line at the top of the view and how far below the box's top it sits.
    const topLine = () =>
      area().evaluate((box) => {
        const top = box.getBoundingClientRect().top
        const line = [...box.querySelectorAll('li')].find((item) => item.getBoundingClientRect().bottom > top + 1)
        return line ? { text: line.textContent?.split(':')[0] ?? '', at: Math.round(line.getBoundingClientRect().top - top) } : null
      })

    // Into the middle, where nothing was drawn before: lines there show, and
    // the page holds a few screens of the answer, not the lines before them.
    await area().evaluate((box) => (box.scrollTop = box.scrollHeight / 2))
    await expect.poll(async () => (await topLine())?.text ?? '', SHOWN).toMatch(/^Line (\d{4})$/)
    expect(await lines()).toBeLessThan(600)

    // Up a step at a time, into pieces never drawn: each step moves the line
    // at the top of the view down by the step, however far the guessed
    // heights of the pieces drawn above it were off.
    for (let step = 0; step < 8; step++) {
      await page().waitForTimeout(300)
      const before = await topLine()
      await area().evaluate((box) => (box.scrollTop -= 400))
      await page().waitForTimeout(300)
      const after = await area().evaluate((box, text) => {
        const line = [...box.querySelectorAll('li')].find((item) => item.textContent?.startsWith(`${text}:`))
        return line ? Math.round(line.getBoundingClientRect().top - box.getBoundingClientRect().top) : null
      }, before!.text)
      expect(after).not.toBeNull()
      expect(Math.abs(after! - (before!.at + 400))).toBeLessThanOrEqual(2)
    }
    expect(await lines()).toBeLessThan(600)

    // Back at the start, the head is drawn again.
    await area().evaluate((box) => (box.scrollTop = 0))
    await expect.poll(() => page().getByText('Line 1:', { exact: false }).first().isVisible(), SHOWN).toBe(true)

    // A selection begun at the head holds while the reader scrolls far on:
    // the lines it starts in stay in the page.
    await page().evaluate(() => {
      const first = [...document.querySelectorAll('li')].find((item) => item.textContent?.startsWith('Line 2:'))!
      getSelection()!.setBaseAndExtent(first.firstChild!, 0, first.firstChild!, 4)
    })
    for (let step = 0; step < 30; step++) {
      await area().evaluate((box) => (box.scrollTop += 400))
      await page().waitForTimeout(30)
    }
    await expect.poll(() => page().getByText('Line 400:', { exact: false }).count(), SHOWN).toBe(1)
    expect(await page().evaluate(() => getSelection()?.toString())).toBe('Line')
    expect(await page().evaluate(() => getSelection()!.anchorNode!.isConnected)).toBe(true)
  })

  it('opens 5,000 messages with a bounded number of rows and keeps every position reachable', async () => {
    await show({ kind: 'many-messages', count: 5000 })
    await expect.poll(() => page().getByText('Question 0', { exact: true }).isVisible(), SHOWN).toBe(true)
    const rows = await count('[data-vindex]')
    expect(rows).toBeGreaterThan(0)
    expect(rows).toBeLessThan(200)

    // To the end, as the scroll-to-bottom button does, and the last answer shows.
    await area().evaluate((box) => (box.scrollTop = box.scrollHeight))
    await expect.poll(() => page().getByText('Answer 4999', { exact: true }).isVisible(), SHOWN).toBe(true)
    await expect.poll(() => area().evaluate((box) => box.scrollHeight - box.scrollTop - box.clientHeight), SHOWN).toBeLessThan(3)
    expect(await count('[data-vindex]')).toBeLessThan(200)

    // Into the middle: the row at the top of the view stays put while the rows
    // around it are measured.
    await area().evaluate((box) => (box.scrollTop = box.scrollHeight / 2))
    await page().waitForTimeout(300)
    const topRow = () =>
      area().evaluate((box) => {
        const top = box.getBoundingClientRect().top
        const row = [...box.querySelectorAll<HTMLElement>('[data-vindex]')].find((element) => element.getBoundingClientRect().bottom > top)
        return row ? `${row.dataset.vindex}@${Math.round(row.getBoundingClientRect().top - top)}` : ''
      })
    const before = await topRow()
    await page().waitForTimeout(500)
    expect(await topRow()).toBe(before)
    await page().screenshot({ path: `${screenshots}/many-messages-middle.png` })
  })

  it('keeps a step group expanded and a tool\'s open details while their row is scrolled out and back', async () => {
    await show({ kind: 'tool-turns', count: 200 })
    const first = page().getByTestId('step-group').filter({ hasText: 'Looking into 0' })
    await first.getByRole('button', { name: 'Show 2 steps' }).click()
    await expect.poll(() => first.getByTestId('tool-row').count(), SHOWN).toBe(2)
    const firstRow = () => area().evaluate((box) => !!box.querySelector('[data-vindex="1"]'))
    const toEnd = () => area().evaluate((box) => (box.scrollTop = box.scrollHeight))
    const toStart = () => area().evaluate((box) => (box.scrollTop = 0))

    // Open details: the row stays drawn however far the list scrolls.
    await first.getByTestId('tool-row').first().click()
    const details = page().getByRole('dialog')
    await expect.poll(() => details.isVisible(), SHOWN).toBe(true)
    await toEnd()
    await expect.poll(() => page().getByText('Answer 199', { exact: true }).isVisible(), SHOWN).toBe(true)
    expect(await details.isVisible()).toBe(true)
    expect(await details.textContent()).toContain('notes of turn 0')
    await details.getByRole('button', { name: 'Close' }).click()

    // Closed, the row leaves the drawn range; back at the start the group is
    // as the reader left it.
    await expect.poll(firstRow, SHOWN).toBe(false)
    await toStart()
    await expect.poll(firstRow, SHOWN).toBe(true)
    expect(await first.getByTestId('tool-row').count()).toBe(2)
    expect(await first.getByRole('button', { name: 'Hide steps' }).isVisible()).toBe(true)
  })
})
