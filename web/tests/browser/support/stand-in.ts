import { spawn, type ChildProcess } from 'node:child_process'
import { existsSync, mkdtempSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { createInterface } from 'node:readline'
import { fileURLToPath } from 'node:url'

// The project's stand-in local API server (build/lumendesk-api), started on
// a free port with a home folder of its own. The page keeps calling
// http://localhost:2620; the session's route forwards those requests here
// (openSession's `forwardApiTo`).

export const STAND_IN_BINARY = fileURLToPath(new URL('../../../../build/lumendesk-api', import.meta.url))

export function standInBuilt(): boolean {
  return existsSync(STAND_IN_BINARY)
}

export interface StandIn {
  origin: string
  // The server's home folder (its data folder is .lumendesk inside it).
  home: string
  // How many lines the server has printed so far, and the lines.
  printed(): number
  lines(): string[]
  // Resolves with the first login code for the number printed after line
  // `after`.
  nextLoginCode(mobile: string, after: number): Promise<string>
  stop(): Promise<void>
}

export async function startStandIn(options: { pageOrigin: string; env?: Record<string, string> }): Promise<StandIn> {
  const home = mkdtempSync(join(tmpdir(), 'lumendesk-stand-in-'))
  const child: ChildProcess = spawn(STAND_IN_BINARY, [], {
    env: {
      PATH: process.env.PATH ?? '/usr/bin:/bin',
      HOME: home,
      PORT: '0',
      NODE_ENV: 'production',
      LUMENDESK_API_EXTRA_ORIGINS: options.pageOrigin,
      ...options.env,
    },
    stdio: ['ignore', 'pipe', 'pipe'],
  })
  const lines: string[] = []
  const waiters: { test: (line: string) => boolean; resolve: (line: string) => void }[] = []
  const onLine = (line: string) => {
    lines.push(line)
    for (const waiter of [...waiters]) {
      if (!waiter.test(line)) continue
      waiters.splice(waiters.indexOf(waiter), 1)
      waiter.resolve(line)
    }
  }
  createInterface({ input: child.stdout! }).on('line', onLine)
  createInterface({ input: child.stderr! }).on('line', onLine)

  const nextLine = (test: (line: string) => boolean, what: string, after = lines.length, timeoutMs = 15_000) =>
    new Promise<string>((resolve, reject) => {
      const seen = lines.slice(after).find(test)
      if (seen) return resolve(seen)
      const timer = setTimeout(() => reject(new Error(`The stand-in server printed no ${what}:\n${lines.join('\n')}`)), timeoutMs)
      waiters.push({ test, resolve: (line) => (clearTimeout(timer), resolve(line)) })
    })

  const listening = await nextLine((line) => line.startsWith('[API] Listening on '), 'listening line', 0)
  const origin = listening.slice('[API] Listening on '.length).trim()

  const exited = new Promise<void>((resolve) => child.once('exit', () => resolve()))
  return {
    origin,
    home,
    lines: () => [...lines],
    printed: () => lines.length,
    nextLoginCode(mobile: string, after: number) {
      const prefix = `[API] [sms] Login code for ${mobile}: `
      return nextLine((line) => line.startsWith(prefix), `login code for ${mobile}`, after).then((line) =>
        line.slice(prefix.length).split(' ')[0],
      )
    },
    async stop() {
      if (child.exitCode === null) child.kill('SIGTERM')
      await exited
      rmSync(home, { recursive: true, force: true })
    },
  }
}
