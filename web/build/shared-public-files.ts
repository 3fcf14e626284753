import { readdirSync, readFileSync } from 'node:fs'
import { extname, join } from 'node:path'
import type { Plugin } from 'vite'

const CONTENT_TYPES: Record<string, string> = {
  '.md': 'text/markdown; charset=utf-8',
  '.webp': 'image/webp',
  '.png': 'image/png',
  '.wasm': 'application/wasm',
  '.js': 'text/javascript; charset=utf-8',
  '.ttf': 'font/ttf',
}

// Every file of `folder` (not its subfolders) served under `prefix`, for
// `sharedPublicFiles`.
export function folderFiles(prefix: string, folder: string): Record<string, string> {
  const files: Record<string, string> = {}
  for (const entry of readdirSync(folder, { withFileTypes: true })) {
    if (entry.isFile()) files[`${prefix}${entry.name}`] = join(folder, entry.name)
  }
  return files
}

// Files that keep a single source elsewhere in the repository (the default
// prompt documents shared with the native program, the logo that is also
// bundled under a build name) but are served under fixed, unhashed names.
// `files` maps the served path ("/client-defaults/SOUL.md") to its source.
export function sharedPublicFiles(files: Record<string, string>): Plugin {
  return {
    name: 'lumendesk-shared-public-files',
    configureServer(server) {
      server.middlewares.use((request, response, next) => {
        const path = (request.url ?? '').split('?')[0]
        const source = files[path]
        if (!source) return next()
        response.setHeader('Content-Type', CONTENT_TYPES[extname(source)] ?? 'application/octet-stream')
        response.end(readFileSync(source))
      })
    },
    generateBundle() {
      for (const [path, source] of Object.entries(files)) {
        this.emitFile({ type: 'asset', fileName: path.replace(/^\//, ''), source: readFileSync(source) })
      }
    },
  }
}
