import { mkdtempSync, readdirSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import type { Page } from 'playwright-core'
import { build } from 'vite'
import { programVersionDefine } from '../../../build/program-version'
import { workerBuild } from '../../../build/worker-exports'

const webDir = fileURLToPath(new URL('../../..', import.meta.url))

export interface ModuleHarness {
  folder: string
  remove(): void
}

// Builds one source module of the interface as a small ES module file
// (`fileName` in a temporary folder) that a page can import.
export async function buildModuleHarness(entry: string, fileName: string): Promise<ModuleHarness> {
  const folder = mkdtempSync(join(tmpdir(), 'lumendesk-harness-'))
  await build({
    configFile: false,
    mode: 'production',
    // The page loads React's production build, which has no development JSX.
    esbuild: { jsx: 'automatic', jsxDev: false },
    root: webDir,
    logLevel: 'silent',
    // Library builds keep process.env for their users; a page has none.
    define: { 'process.env.NODE_ENV': JSON.stringify('production'), ...programVersionDefine() },
    // Workers as the interface's own build makes them, found beside the
    // harness (the page serves the interface's own files from its root).
    worker: workerBuild,
    experimental: { renderBuiltUrl: (file, { hostType }) => (hostType === 'js' && /\.worker-[\w-]+\.js$/.test(file) ? { relative: true } : undefined) },
    build: {
      outDir: folder,
      emptyOutDir: true,
      lib: { entry: join(webDir, entry), formats: ['es'], fileName: () => fileName },
    },
  })
  return { folder, remove: () => rmSync(folder, { recursive: true, force: true }) }
}

// Mounts a harness module (its `mount(root, props)`) into a page served
// from the built interface, with the interface's style sheets. `nodeEnv`
// gives the page the process.env a development-runtime harness reads.
export async function mountHarness(page: Page, fileName: string, props?: unknown, nodeEnv?: string): Promise<void> {
  const styles = readdirSync(join(webDir, 'dist', 'assets')).filter((name) => name.endsWith('.css'))
  const args = props === undefined ? '' : `, ${JSON.stringify(props)}`
  await page.evaluate(`(async () => {
    for (const sheet of ${JSON.stringify(styles)}) {
      const link = document.createElement('link')
      link.rel = 'stylesheet'
      link.href = '/assets/' + sheet
      document.head.append(link)
    }
    ${nodeEnv ? `window.process = { env: { NODE_ENV: ${JSON.stringify(nodeEnv)} } }` : ''}
    const root = document.createElement('div')
    document.body.append(root)
    const module = await import('/__harness/${fileName}')
    module.mount(root${args})
  })()`)
}
