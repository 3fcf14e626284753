import { existsSync, readFileSync } from 'node:fs'
import { join } from 'node:path'
import type { Plugin, UserConfig } from 'vite'

// A package a worker imports by its name resolves to the package's "worker"
// export where it has one. The browser export of some reaches for
// `document`, which a worker lacks: the character-reference decoder the
// Markdown parser uses makes an element to decode with, and the parser's
// worker would fail on its first entity.
export function workerExports(): Plugin {
  return {
    name: 'lumendesk-worker-exports',
    enforce: 'pre',
    async resolveId(source, importer, options) {
      // A package's own name (scoped or not), not a path into it.
      if (!/^(@[\w.-]+\/)?[\w.-]+$/.test(source)) return null
      const resolved = await this.resolve(source, importer, { ...options, skipSelf: true })
      if (!resolved) return null
      const folder = `node_modules/${source}/`
      const at = resolved.id.lastIndexOf(folder)
      if (at < 0) return null
      const root = resolved.id.slice(0, at + folder.length)
      const manifest = join(root, 'package.json')
      if (!existsSync(manifest)) return null
      const exported = (JSON.parse(readFileSync(manifest, 'utf8')) as { exports?: unknown }).exports
      const worker = exported && typeof exported === 'object' ? (exported as Record<string, unknown>).worker : undefined
      return typeof worker === 'string' ? join(root, worker) : null
    },
  }
}

// How workers are built, by the interface and by the browser tests' harness
// alike: ES modules, with packages resolved to their worker exports.
export const workerBuild: UserConfig['worker'] = { format: 'es', plugins: () => [workerExports()] }
