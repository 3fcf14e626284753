import { mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { build } from 'vite'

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
    root: webDir,
    logLevel: 'silent',
    // Library builds keep process.env for their users; a page has none.
    define: { 'process.env.NODE_ENV': JSON.stringify('production') },
    build: {
      outDir: folder,
      emptyOutDir: true,
      lib: { entry: join(webDir, entry), formats: ['es'], fileName: () => fileName },
    },
  })
  return { folder, remove: () => rmSync(folder, { recursive: true, force: true }) }
}
