// First paint of a long answer: a 10,000-line list with a formula on every
// line, in the task page's message list, against a 10-line answer of the
// same form, in one headless Chromium, runs alternating. Prints the median
// time from mounting to the first line drawn, the longest frame gap in the
// first seconds, and their ratios; never asserts.
import { createServer } from 'node:http'
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { extname, join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { chromium } from 'playwright-core'
import { build } from 'vite'

const webDir = fileURLToPath(new URL('..', import.meta.url))
const RUNS = Number(process.env.BENCH_RUNS || 5)
const LINES = Number(process.env.BENCH_LINES || 10000)
const WATCH_MS = 3000

const harness = mkdtempSync(join(tmpdir(), 'lumendesk-first-paint-'))
await build({
  configFile: false,
  mode: 'production',
  esbuild: { jsx: 'automatic', jsxDev: false },
  root: webDir,
  logLevel: 'silent',
  define: { 'process.env.NODE_ENV': JSON.stringify('production') },
  build: {
    outDir: harness,
    emptyOutDir: true,
    lib: { entry: join(webDir, 'tests/browser/support/message-list-harness.tsx'), formats: ['es'], fileName: () => 'messages.js' },
  },
})

const TYPES = { '.html': 'text/html', '.js': 'text/javascript', '.css': 'text/css', '.woff2': 'font/woff2', '.webp': 'image/webp' }
const server = createServer((request, response) => {
  const path = decodeURIComponent(new URL(request.url, 'http://x').pathname)
  const file = path.startsWith('/__harness/') ? join(harness, path.slice('/__harness/'.length)) : join(webDir, 'dist', path === '/' ? 'blank.html' : path)
  try {
    if (!statSync(file).isFile()) throw new Error('not a file')
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' })
    response.end(readFileSync(file))
  } catch {
    response.writeHead(path === '/' ? 200 : 404, { 'Content-Type': 'text/html' })
    response.end('<!doctype html><title>bench</title>')
  }
})
await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve))
const origin = `http://127.0.0.1:${server.address().port}`
const styles = readdirSync(join(webDir, 'dist', 'assets')).filter((name) => name.endsWith('.css'))

const browser = await chromium.launch({ executablePath: '/usr/bin/chromium', args: ['--no-sandbox'], headless: true })
const page = await browser.newPage({ viewport: { width: 1200, height: 800 } })

async function run(lines) {
  await page.goto(origin + '/')
  return page.evaluate(
    async ({ styles, lines, watch }) => {
      for (const sheet of styles) {
        const link = document.createElement('link')
        link.rel = 'stylesheet'
        link.href = '/assets/' + sheet
        document.head.append(link)
        await new Promise((resolve) => (link.onload = resolve))
      }
      const module = await import('/__harness/messages.js')
      const root = document.createElement('div')
      document.body.append(root)
      const frames = []
      let watching = true
      const tick = (time) => {
        frames.push(time)
        if (watching) requestAnimationFrame(tick)
      }
      const start = performance.now()
      requestAnimationFrame(tick)
      module.mount(root, { kind: 'long-message', lines })
      let firstPaint = 0
      await new Promise((resolve) => {
        const look = () => {
          const line = [...document.querySelectorAll('li')].find((item) => item.textContent.startsWith('Line 1:'))
          if (line) requestAnimationFrame(() => ((firstPaint = performance.now() - start), resolve()))
          else requestAnimationFrame(look)
        }
        look()
      })
      await new Promise((resolve) => setTimeout(resolve, watch))
      watching = false
      let gap = 0
      for (let i = 1; i < frames.length; i++) gap = Math.max(gap, frames[i] - frames[i - 1])
      return { firstPaint, gap }
    },
    { styles, lines, watch: WATCH_MS },
  )
}

const long = []
const short = []
for (let i = 0; i < RUNS; i++) {
  for (const [lines, into] of i % 2 ? [[10, short], [LINES, long]] : [[LINES, long], [10, short]]) into.push(await run(lines))
}
await browser.close()
server.close()
rmSync(harness, { recursive: true, force: true })

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b)
  const middle = Math.floor(sorted.length / 2)
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2
}
const ms = (value) => `${value.toFixed(0)} ms`.padStart(9)
const longPaint = median(long.map((run) => run.firstPaint))
const shortPaint = median(short.map((run) => run.firstPaint))
const longGap = median(long.map((run) => run.gap))
const shortGap = median(short.map((run) => run.gap))
console.log(`first paint, median of ${RUNS}    ${LINES}-line answer ${ms(longPaint)}   10-line answer ${ms(shortPaint)}   ratio ${(longPaint / shortPaint).toFixed(2)}x`)
console.log(`longest frame gap (first ${WATCH_MS / 1000} s)  ${LINES}-line answer ${ms(longGap)}   10-line answer ${ms(shortGap)}   ratio ${(longGap / shortGap).toFixed(2)}x`)
