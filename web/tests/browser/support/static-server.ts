import { createReadStream, existsSync, statSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { extname, join, normalize, sep } from 'node:path'

const TYPES: Record<string, string> = {
  '.html': 'text/html; charset=utf-8',
  '.js': 'text/javascript; charset=utf-8',
  '.mjs': 'text/javascript; charset=utf-8',
  '.css': 'text/css; charset=utf-8',
  '.json': 'application/json',
  '.md': 'text/markdown; charset=utf-8',
  '.webp': 'image/webp',
  '.png': 'image/png',
  '.jpg': 'image/jpeg',
  '.woff2': 'font/woff2',
  '.woff': 'font/woff',
  '.ttf': 'font/ttf',
}

// An empty page of the same origin, for clearing the origin's storage.
export const BLANK_PATH = '/__blank'

export interface StaticServer {
  origin: string
  close(): Promise<void>
}

function fileIn(root: string, path: string): string | null {
  const candidate = normalize(join(root, path))
  if (candidate !== root && !candidate.startsWith(root + sep)) return null
  return existsSync(candidate) && statSync(candidate).isFile() ? candidate : null
}

// Serves the built interface the way the desktop host does: a path that
// names no file is answered with the page, so the router takes over.
// `mounts` adds folders under a prefix ("/__harness/").
export async function startStaticServer(root: string, mounts: Record<string, string> = {}): Promise<StaticServer> {
  const server: Server = createServer((request, response) => {
    const path = decodeURIComponent(new URL(request.url ?? '/', 'http://x').pathname)
    if (path === BLANK_PATH) {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' }).end('<!doctype html><title>blank</title>')
      return
    }
    let file: string | null = null
    for (const [prefix, folder] of Object.entries(mounts)) {
      if (path.startsWith(prefix)) file = fileIn(folder, path.slice(prefix.length))
    }
    file ??= fileIn(root, path) ?? fileIn(root, 'index.html')
    if (!file) {
      response.writeHead(404).end()
      return
    }
    response.writeHead(200, { 'Content-Type': TYPES[extname(file)] ?? 'application/octet-stream' })
    createReadStream(file).pipe(response)
  })
  await new Promise<void>((resolve) => server.listen(0, '127.0.0.1', resolve))
  const { port } = server.address() as AddressInfo
  return {
    origin: `http://127.0.0.1:${port}`,
    close: () => new Promise<void>((resolve) => server.close(() => resolve())),
  }
}
