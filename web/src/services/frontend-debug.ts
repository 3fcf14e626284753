import { localServerFetch } from './local-server'

// The interface's logger: structured records go to the local API server,
// which writes them into its log. Errors and warnings are sent at once;
// info and debug records wait in a queue that is sent as one batch once it
// holds five records or a second after the first, whichever comes first.

export const FRONTEND_VERSION = __LUMENDESK_VERSION__

export type LogLevel = 'debug' | 'info' | 'warn' | 'error'

export interface LogEntry {
  module?: string
  event?: string
  message: string
  data?: unknown
  error?: unknown
}

interface LogRecord {
  level: LogLevel
  message: string
  data?: unknown
}

export const FLUSH_DELAY_MS = 1000
export const BATCH_SIZE = 5
const GLOBAL_HOOKS_MODULE = 'FrontendApp'

let queue: LogRecord[] = []
let flushTimer: ReturnType<typeof setTimeout> | null = null
let hooksInstalled = false

function isPlainObject(value: object): boolean {
  const prototype = Object.getPrototypeOf(value)
  return prototype === Object.prototype || prototype === null
}

// JSON-safe form of any value. Errors keep name, message, stack and their
// cause chain; a value that contains itself shows "[Circular]" where it
// would repeat.
export function serializeValue(value: unknown, ancestors: Set<object> = new Set()): unknown {
  if (value === null || value === undefined) return value
  const kind = typeof value
  if (kind === 'string' || kind === 'number' || kind === 'boolean') return value
  if (kind !== 'object') return String(value)
  const object = value as object
  if (ancestors.has(object)) return '[Circular]'
  if (!(object instanceof Error) && !Array.isArray(object) && !isPlainObject(object)) return String(object)
  ancestors.add(object)
  try {
    if (object instanceof Error) {
      const cause = (object as Error & { cause?: unknown }).cause
      return { name: object.name, message: object.message, stack: object.stack, cause: serializeValue(cause, ancestors) }
    }
    if (Array.isArray(object)) return object.map((item) => serializeValue(item, ancestors))
    const result: Record<string, unknown> = {}
    for (const [key, member] of Object.entries(object)) result[key] = serializeValue(member, ancestors)
    return result
  } finally {
    ancestors.delete(object)
  }
}

function normalize(entry: string | LogEntry, data?: unknown): { message: string; data?: unknown } {
  if (typeof entry === 'string') {
    return data === undefined ? { message: entry } : { message: entry, data: serializeValue(data) }
  }
  const fields: Record<string, unknown> = {}
  if (entry.module !== undefined) fields.module = entry.module
  if (entry.event !== undefined) fields.event = entry.event
  if (entry.data !== undefined) fields.data = serializeValue(entry.data)
  if (entry.error !== undefined) fields.error = serializeValue(entry.error)
  return Object.keys(fields).length ? { message: entry.message, data: fields } : { message: entry.message }
}

const CONSOLE_METHODS: Record<LogLevel, 'log' | 'info' | 'warn' | 'error'> = {
  debug: 'log',
  info: 'info',
  warn: 'warn',
  error: 'error',
}

async function send(record: LogRecord): Promise<void> {
  try {
    await localServerFetch('/debug/log', {
      json: { level: record.level, message: record.message, data: record.data },
      // Lets a record sent while the page unloads still go out.
      keepalive: true,
    })
  } catch (error) {
    console[CONSOLE_METHODS[record.level]]('[FrontendDebug fallback]', record.message, record.data, error)
  }
}

export async function flushFrontendLogs(): Promise<void> {
  if (queue.length === 0) return
  const batch = queue
  queue = []
  await Promise.all(batch.map(send))
}

export async function logFrontendEvent(level: LogLevel, entry: string | LogEntry, data?: unknown): Promise<void> {
  const record: LogRecord = { level, ...normalize(entry, data) }
  if (level === 'error' || level === 'warn') return send(record)

  queue.push(record)
  if (queue.length >= BATCH_SIZE) return flushFrontendLogs()
  // A timer that fires after a size-triggered flush sends whatever has queued
  // since.
  flushTimer ??= setTimeout(() => {
    flushTimer = null
    void flushFrontendLogs()
  }, FLUSH_DELAY_MS)
}

export function installGlobalErrorHooks(): void {
  if (hooksInstalled || typeof window === 'undefined') return
  hooksInstalled = true
  window.addEventListener('error', (event: ErrorEvent) => {
    void logFrontendEvent('error', {
      module: GLOBAL_HOOKS_MODULE,
      event: 'window.error',
      message: event.message || 'Unhandled window error',
      data: { filename: event.filename, lineno: event.lineno, colno: event.colno },
      error: event.error,
    })
  })
  window.addEventListener('unhandledrejection', (event: PromiseRejectionEvent) => {
    void logFrontendEvent('error', {
      module: GLOBAL_HOOKS_MODULE,
      event: 'window.unhandledrejection',
      message: 'Unhandled promise rejection',
      error: event.reason,
    })
  })
  window.addEventListener('beforeunload', () => {
    void flushFrontendLogs()
  })
}

export function resetFrontendDebugForTesting(): void {
  queue = []
  if (flushTimer) clearTimeout(flushTimer)
  flushTimer = null
  hooksInstalled = false
}
