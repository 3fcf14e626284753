// Gzip sizes of what index.html loads first (the entry script and the style
// sheet), with a baseline: a page that only mounts React, built by the same
// tool chain, so the ratio shows what the interface adds over the framework.
import { mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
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
  const size = gzipSize(script)
  rmSync(root, { recursive: true, force: true })
  return size
}

const { script, style } = firstLoad(join(webDir, 'dist'))
const scriptSize = gzipSize(script)
const styleSize = style ? gzipSize(style) : 0
const baseline = await buildBaseline()
const kib = (bytes) => `${(bytes / 1024).toFixed(1)} KiB`

console.log(`first-load script  ${kib(scriptSize).padStart(10)} gzip  (${script.split('/').pop()})`)
console.log(`style sheet        ${kib(styleSize).padStart(10)} gzip  (${style?.split('/').pop() ?? 'none'})`)
console.log(`bare React page    ${kib(baseline).padStart(10)} gzip  (baseline, same build)`)
console.log(`script / baseline  ${(scriptSize / baseline).toFixed(2)}x`)
