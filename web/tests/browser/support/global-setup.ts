import { execFileSync } from 'node:child_process'
import { existsSync, readdirSync, statSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'

const webDir = fileURLToPath(new URL('../../..', import.meta.url))

function newestChange(path: string): number {
  const info = statSync(path)
  if (!info.isDirectory()) return info.mtimeMs
  return Math.max(info.mtimeMs, ...readdirSync(path).map((name) => newestChange(join(path, name))))
}

// The browser tests run against the built interface; build it when it is
// missing or older than its sources.
export default function setup(): void {
  const builtPage = join(webDir, 'dist', 'index.html')
  const sources = ['src', 'public', 'index.html', 'vite.config.ts', '../resources/client-defaults']
  const built = existsSync(builtPage) ? statSync(builtPage).mtimeMs : 0
  const changed = Math.max(...sources.map((source) => newestChange(join(webDir, source))))
  if (built >= changed) return
  // The test runner's NODE_ENV would otherwise give a development build.
  execFileSync('npm', ['run', '--silent', 'build'], {
    cwd: webDir,
    stdio: 'inherit',
    env: { ...process.env, NODE_ENV: 'production' },
  })
}
