// First paint of a long answer: a 10,000-line list with a formula on every
// line, in the task page's message list, against a 10-line answer of the
// same form, in one headless Chromium, runs alternating. Prints the medians
// of the time from mounting to the first line drawn, of the longest frame
// gap in the first seconds and of the frames over 100 ms, with their
// ratios; never asserts. Run through vite-node (bench/first-paint), which
// lets it share the browser tests' harness build and static server.
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { CHROMIUM_ARGS } from '../tests/browser/support/browser'
import { buildModuleHarness, mountHarness } from '../tests/browser/support/module-harness'
import { BLANK_PATH, startStaticServer } from '../tests/browser/support/static-server'

const webDir = fileURLToPath(new URL('..', import.meta.url))
const RUNS = Number(process.env.BENCH_RUNS || 5)
const LINES = Number(process.env.BENCH_LINES || 10000)
const WATCH_MS = 3000
const LONG_FRAME_MS = 100

const harness = await buildModuleHarness('tests/browser/support/message-list-harness.tsx', 'messages.js')
const server = await startStaticServer(join(webDir, 'dist'), { '/__harness/': harness.folder })
const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: CHROMIUM_ARGS, headless: true })
const page = await browser.newPage({ viewport: { width: 1200, height: 800 } })

// The harness module, the style sheets and KaTeX (loaded with the first
// formula) come first, with a one-line answer, so the timing covers the
// conversation alone.
async function run(lines) {
  await page.goto(server.origin + BLANK_PATH)
  await mountHarness(page, 'messages.js', { kind: 'long-message', lines: 1 })
  await page.waitForFunction(() => !!document.querySelector('[data-testid="message-area"] .katex'))
  // Handed over as text: the runner rewrites import() in functions.
  return page.evaluate(`(async () => {
    const module = await import('/__harness/messages.js')
    const root = document.createElement('div')
    document.body.replaceChildren(root)
    const frames = []
    let watching = true
    const tick = (time) => {
      frames.push(time)
      if (watching) requestAnimationFrame(tick)
    }
    await new Promise((resolve) => requestAnimationFrame(resolve))
    const start = performance.now()
    requestAnimationFrame(tick)
    module.mount(root, { kind: 'long-message', lines: ${lines} })
    let firstPaint = 0
    await new Promise((resolve) => {
      const look = () => {
        const line = [...document.querySelectorAll('li')].find((item) => item.textContent.startsWith('Line 1:'))
        if (line) requestAnimationFrame(() => ((firstPaint = performance.now() - start), resolve()))
        else requestAnimationFrame(look)
      }
      look()
    })
    await new Promise((resolve) => setTimeout(resolve, ${WATCH_MS}))
    watching = false
    let gap = 0
    let long = 0
    for (let i = 0; i < frames.length; i++) {
      const length = frames[i] - (i ? frames[i - 1] : start)
      gap = Math.max(gap, length)
      if (length > ${LONG_FRAME_MS}) long++
    }
    return { firstPaint, gap, long }
  })()`)
}

const long = []
const short = []
for (let i = 0; i < RUNS; i++) {
  for (const [lines, into] of i % 2 ? [[10, short], [LINES, long]] : [[LINES, long], [10, short]]) into.push(await run(lines))
}
await browser.close()
await server.close()
harness.remove()

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const ms = (value) => `${value.toFixed(0)} ms`.padStart(9)
const ratio = (a, b) => (b ? `${(a / b).toFixed(2)}x` : '-')
const report = (what, field, format) => {
  const a = median(long.map((run) => run[field]))
  const b = median(short.map((run) => run[field]))
  console.log(`${what.padEnd(40)} ${LINES}-line answer ${format(a)}   10-line answer ${format(b)}   ratio ${ratio(a, b)}`)
}
report(`first paint, median of ${RUNS}`, 'firstPaint', ms)
report(`longest frame gap (first ${WATCH_MS / 1000} s)`, 'gap', ms)
report(`frames over ${LONG_FRAME_MS} ms (first ${WATCH_MS / 1000} s)`, 'long', (value) => String(value).padStart(9))
console.log(`runs, ${LINES}-line answer: ${long.map((run) => `${run.firstPaint.toFixed(0)}/${run.gap.toFixed(0)}`).join(' ')} (first paint/longest gap, ms)`)
