// Frames of long conversations in the task page's message list, in one
// headless Chromium, each beside a small baseline of the same form, runs
// alternating:
//   - a 10,000-line list answer with a formula on every line against a
//     10-line one: the time from mounting to the first line drawn, then the
//     frames while it is drawn and grows in the background (the first
//     seconds), then the frames while it is scrolled to its end at a steady
//     pace;
//   - a task of 5,000 stored messages against one of 10: the time to open
//     (first row drawn), the frames while it opens, and the frames while it
//     is scrolled to its end at the same pace.
// Prints the medians of the longest frame gap and of the frames over 100 ms
// with their ratios; never asserts. Run through vite-node
// (bench/first-paint), which lets it share the browser tests' harness build
// and static server. BENCH_RUNS, BENCH_LINES and BENCH_MESSAGES change the
// runs; BENCH_SCROLL_PX the pace (pixels per frame).
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { CHROMIUM_ARGS } from '../tests/browser/support/browser'
import { buildModuleHarness, mountHarness } from '../tests/browser/support/module-harness'
import { BLANK_PATH, startStaticServer } from '../tests/browser/support/static-server'

const webDir = fileURLToPath(new URL('..', import.meta.url))
const RUNS = Number(process.env.BENCH_RUNS || 5)
const LINES = Number(process.env.BENCH_LINES || 10000)
const MESSAGES = Number(process.env.BENCH_MESSAGES || 5000)
const SCROLL_PX = Number(process.env.BENCH_SCROLL_PX || 400)
const WATCH_MS = 3000
const SCROLL_LIMIT_MS = 120_000
const LONG_FRAME_MS = 100

const harness = await buildModuleHarness('tests/browser/support/message-list-harness.tsx', 'messages.js')
const server = await startStaticServer(join(webDir, 'dist'), { '/__harness/': harness.folder })
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS, headless: true })
const page = await browser.newPage({ viewport: { width: 1200, height: 800 } })

// The harness module, the style sheets and KaTeX (loaded with the first
// formula) come first, with a one-line answer, so the timing covers the
// conversation alone.
//
// `first` is the start of the text of the first row to wait for, `last` that
// of the last one, which the scroll waits to see.
async function run(conversation, first, last) {
  await page.goto(server.origin + BLANK_PATH)
  await mountHarness(page, 'messages.js', { kind: 'long-message', lines: 1 })
  await page.waitForFunction(() => !!document.querySelector('[data-testid="message-area"] .katex'))
  // Handed over as text: the runner rewrites import() in functions.
  return page.evaluate(`(async () => {
    const module = await import('/__harness/messages.js')
    const root = document.createElement('div')
    document.body.replaceChildren(root)
    const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve))
    // Frame times from \`from\` while \`busy()\` holds, with what they say.
    const watch = (from, busy) =>
      new Promise((resolve) => {
        const frames = []
        const tick = (time) => {
          frames.push(time)
          if (busy()) return requestAnimationFrame(tick)
          let gap = 0
          let long = 0
          for (let i = 0; i < frames.length; i++) {
            const length = frames[i] - (i ? frames[i - 1] : from)
            gap = Math.max(gap, length)
            if (length > ${LONG_FRAME_MS}) long++
          }
          resolve({ gap, long, took: frames[frames.length - 1] - from })
        }
        requestAnimationFrame(tick)
      })
    // Among the first or the last few lines drawn: a search of them all would
    // cost frames of its own.
    const textStarts = (text, fromEnd = true) => {
      const items = document.querySelectorAll('li, p')
      const near = fromEnd ? [...items].slice(-3) : [...items].slice(0, 3)
      return near.find((item) => item.textContent.startsWith(text)) ?? null
    }

    // The stored messages exist before the task opens: making them here is
    // the harness's work, not the list's, and stays out of the frames.
    const messages = module.messagesFor(${JSON.stringify(conversation)})
    await nextFrame()
    await nextFrame()
    const start = performance.now()
    let shown = 0
    const opening = watch(start, () => performance.now() - start < ${WATCH_MS})
    module.mountMessages(root, messages)
    await new Promise((resolve) => {
      const look = () => {
        if (textStarts(${JSON.stringify(first)}, false)) requestAnimationFrame(() => ((shown = performance.now() - start), resolve()))
        else requestAnimationFrame(look)
      }
      look()
    })
    const open = await opening

    // Down at a steady pace until the end is reached and the last row shows.
    const box = document.querySelector('[data-testid="message-area"]')
    const scrollStart = performance.now()
    let done = false
    const scrolling = watch(scrollStart, () => !done)
    for (;;) {
      await nextFrame()
      // Looked for at the end only: the search costs a frame of its own.
      const atEnd = box.scrollHeight - box.scrollTop - box.clientHeight < 2
      const line = atEnd && textStarts(${JSON.stringify(last)})
      if ((atEnd && line && line.getBoundingClientRect().top < box.getBoundingClientRect().bottom) || performance.now() - scrollStart > ${SCROLL_LIMIT_MS}) break
      box.scrollTop += ${SCROLL_PX}
    }
    done = true
    const scroll = await scrolling
    return { shown, openGap: open.gap, openLong: open.long, scrollGap: scroll.gap, scrollLong: scroll.long, scrollTook: scroll.took }
  })()`)
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const ms = (value) => `${value.toFixed(0)} ms`.padStart(9)
const frames = (value) => String(value).padStart(9)
const ratio = (a, b) => (b ? `${(a / b).toFixed(2)}x` : '-')

// The figures printed for a case: how soon it showed, then its frames while
// it was drawn (or opened) and while it was scrolled to its end.
const rowsFor = (shown, phase) => [
  [shown, 'shown', ms],
  [`longest frame gap, ${phase} (first ${WATCH_MS / 1000} s)`, 'openGap', ms],
  [`frames over ${LONG_FRAME_MS} ms, ${phase}`, 'openLong', frames],
  [`scroll to the end at ${SCROLL_PX} px/frame, took`, 'scrollTook', ms],
  ['longest frame gap, scrolling', 'scrollGap', ms],
  [`frames over ${LONG_FRAME_MS} ms, scrolling`, 'scrollLong', frames],
]

const cases = [
  {
    title: 'answer',
    big: { name: `${LINES}-line answer`, conversation: { kind: 'long-message', lines: LINES }, first: 'Line 1:', last: `Line ${LINES}:` },
    small: { name: '10-line answer', conversation: { kind: 'long-message', lines: 10 }, first: 'Line 1:', last: 'Line 10:' },
    rows: rowsFor('first paint', 'drawing'),
  },
  {
    title: 'task',
    big: { name: `${MESSAGES}-message task`, conversation: { kind: 'many-messages', count: MESSAGES }, first: 'Question 0', last: `Answer ${MESSAGES - 1}` },
    small: { name: '10-message task', conversation: { kind: 'many-messages', count: 10 }, first: 'Question 0', last: 'Answer 9' },
    rows: rowsFor('open (first row drawn)', 'opening'),
  },
]

for (const { big, small, rows } of cases) {
  const bigRuns = []
  const smallRuns = []
  for (let i = 0; i < RUNS; i++) {
    const order = i % 2 ? [[small, smallRuns], [big, bigRuns]] : [[big, bigRuns], [small, smallRuns]]
    for (const [which, into] of order) into.push(await run(which.conversation, which.first, which.last))
  }
  console.log(`median of ${RUNS} runs`)
  for (const [what, field, format] of rows) {
    const a = median(bigRuns.map((one) => one[field]))
    const b = median(smallRuns.map((one) => one[field]))
    console.log(`  ${what.padEnd(48)} ${big.name} ${format(a)}   ${small.name} ${format(b)}   ratio ${ratio(a, b)}`)
  }
  console.log(
    `  runs, ${big.name}: ${bigRuns.map((one) => [one.shown, one.openGap, one.scrollGap].map((value) => value.toFixed(0)).join('/')).join(' ')} (shown/drawing gap/scrolling gap, ms)`,
  )
}
await browser.close()
await server.close()
harness.remove()
