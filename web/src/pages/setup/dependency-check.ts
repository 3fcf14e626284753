import { localServerUrl } from '../../services/local-server'
import { platformFetch } from '../../services/platform-fetch'

// The local API server's dependency health check. The guard of every work
// page asks it (up to ten tries while the server starts) and caches the
// first successful answer for the whole page.

export interface DependencyStatus {
  id: string
  name: string
  description: string
  required: boolean
  installed: boolean
  version?: string
}

export interface HealthReply {
  success?: boolean
  claudeCode?: boolean
  allRequiredInstalled?: boolean
  dependencies?: DependencyStatus[]
}

export interface InstallCommands {
  npm?: string
  brew?: string
}

export const HEALTH_TIMEOUT_MS = 5000
export const GUARD_ATTEMPTS = 10
export const GUARD_RETRY_DELAY_MS = 500

export function delay(ms: number): Promise<void> {
  return new Promise((resolve) => setTimeout(resolve, ms))
}

// One GET of /health/dependencies; rejects with the texts the set-up page
// shows. `previewLength` is how much of a non-JSON body the message quotes.
export async function requestHealth(previewLength: number): Promise<HealthReply> {
  const controller = new AbortController()
  const timer = setTimeout(() => controller.abort(new Error(`Timed out after ${HEALTH_TIMEOUT_MS} ms`)), HEALTH_TIMEOUT_MS)
  try {
    const response = await platformFetch(localServerUrl('/health/dependencies'), { signal: controller.signal })
    if (!response.ok) throw new Error(`HTTP ${response.status} ${response.statusText}`)
    const text = await response.text()
    const start = text.trimStart()
    // Another program on the port answers with a page of its own.
    if (!start.startsWith('{') && !start.startsWith('[')) {
      throw new Error(`Invalid JSON response. Got: ${text.slice(0, previewLength)}...`)
    }
    const parsed: unknown = JSON.parse(text)
    return parsed && typeof parsed === 'object' ? (parsed as HealthReply) : {}
  } finally {
    clearTimeout(timer)
  }
}

let cachedResult: boolean | null = null
let running: Promise<boolean> | null = null
// Bumped by every reset, so a check that was running then does not cache.
let generation = 0

async function runCheck(started: number): Promise<boolean> {
  for (let attempt = 1; attempt <= GUARD_ATTEMPTS; attempt += 1) {
    try {
      const reply = await requestHealth(50)
      if (reply.success === true) {
        const available = reply.claudeCode === true
        if (started === generation) cachedResult = available
        return available
      }
    } catch (error) {
      console.warn(`[SetupGuard] Dependency check attempt ${attempt}/${GUARD_ATTEMPTS} failed:`, error)
      if (attempt < GUARD_ATTEMPTS) await delay(GUARD_RETRY_DELAY_MS)
    }
  }
  return false
}

// Whether the server reports Claude Code as available.
export function checkDependencies(): Promise<boolean> {
  if (cachedResult !== null) {
    console.log('[SetupGuard] Using cached result:', cachedResult)
    return Promise.resolve(cachedResult)
  }
  if (!running) {
    const check = runCheck(generation).finally(() => {
      if (running === check) running = null
    })
    running = check
  }
  return running
}

export function resetDependencyCheck(): void {
  cachedResult = null
  running = null
  generation += 1
}

export async function fetchInstallCommands(id: string): Promise<InstallCommands | null> {
  const response = await platformFetch(localServerUrl(`/health/dependencies/${encodeURIComponent(id)}/install-commands`))
  const reply = (await response.json()) as { success?: boolean; commands?: InstallCommands }
  return reply?.success === true ? (reply.commands ?? {}) : null
}

export function resetDependencyCheckForTesting(): void {
  resetDependencyCheck()
}
