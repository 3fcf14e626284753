// Raw and gzip sizes of what index.html loads first (the entry script and
// the style sheet), with a baseline: a page that only mounts React, built by the same
// tool chain, so the ratio shows what the interface adds over the framework.
import { mkdtempSync, readFileSync, readdirSync, rmSync, statSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { gzipSync } from 'node:zlib'
import { build } from 'vite'

const webDir = fileURLToPath(new URL('..', import.meta.url))

function gzipSize(file) {
  return gzipSync(readFileSync(file), { level: 9 }).length
}

function firstLoad(distDir) {
  const page = readFileSync(join(distDir, 'index.html'), 'utf8')
  const script = /<script type="module"[^>]*src="([^"]+)"/.exec(page)?.[1]
  const style = /<link rel="stylesheet"[^>]*href="([^"]+)"/.exec(page)?.[1]
  return { script: script && join(distDir, script), style: style && join(distDir, style) }
}

async function buildBaseline() {
  const root = mkdtempSync(join(tmpdir(), 'lumendesk-baseline-'))
  writeFileSync(
    join(root, 'index.html'),
    '<!doctype html><html><head><script type="module" src="/main.js"></script></head><body><div id="root"></div></body></html>',
  )
  writeFileSync(
    join(root, 'main.js'),
    "import { createElement } from 'react'\nimport { createRoot } from 'react-dom/client'\n" +
      "createRoot(document.getElementById('root')).render(createElement('p', null, 'hello'))\n",
  )
  await build({
    configFile: false,
    root,
    logLevel: 'silent',
    resolve: { alias: { react: join(webDir, 'node_modules/react'), 'react-dom': join(webDir, 'node_modules/react-dom') } },
    build: { outDir: join(root, 'dist') },
  })
  const { script } = firstLoad(join(root, 'dist'))
  const sizes = { raw: statSync(script).size, gzip: gzipSize(script) }
  rmSync(root, { recursive: true, force: true })
  return sizes
}

const { script, style } = firstLoad(join(webDir, 'dist'))
const scriptRaw = statSync(script).size
const scriptSize = gzipSize(script)
const styleSize = style ? gzipSize(style) : 0
const baseline = await buildBaseline()
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`
const fonts = readdirSync(join(webDir, 'dist', 'assets')).filter((name) => /\.(woff2?|ttf|otf)$/.test(name))
const formats = [...new Set(fonts.map((name) => name.split('.').pop()))].sort().join(', ')

console.log(`first-load script  ${kib(scriptRaw).padStart(10)} raw  ${kib(scriptSize).padStart(10)} gzip  (${script.split('/').pop()})`)
console.log(`bare React page    ${kib(baseline.raw).padStart(10)} raw  ${kib(baseline.gzip).padStart(10)} gzip  (baseline, same build)`)
console.log(`style sheet        ${' '.repeat(14)}  ${kib(styleSize).padStart(10)} gzip  (${style?.split('/').pop() ?? 'none'})`)
console.log(`script / baseline  ${(scriptRaw / baseline.raw).toFixed(2)}x raw  ${(scriptSize / baseline.gzip).toFixed(2)}x gzip`)
console.log(`packed font files  ${fonts.length} (${formats || 'none'})`)
