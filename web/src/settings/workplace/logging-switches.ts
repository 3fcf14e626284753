import type { Settings } from '../../services/settings/model'

// The logging switches of the workplace page: debug mode with its duration
// and expiry, and the size limit of the debug logs.

export const DEBUG_DURATIONS: readonly { label: string; hours: number }[] = [
  { label: '24h', hours: 24 },
  { label: '72h', hours: 72 },
  { label: '7d', hours: 168 },
  { label: 'Manual', hours: 0 },
]

const MIB = 1024 * 1024
export const MIN_DEBUG_LOG_MIB = 20
export const MAX_DEBUG_LOG_MIB = 500
const DEFAULT_DEBUG_LOG_MIB = 100
const HOUR_MS = 3_600_000

function expiryAfter(hours: number, now: number): string {
  return new Date(now + hours * HOUR_MS).toISOString()
}

export function withDebugEnabled(settings: Settings, enabled: boolean, now: number = Date.now()): Settings {
  const hours = settings.loggingDebugDurationHours
  return {
    ...settings,
    loggingDebugEnabled: enabled,
    loggingDebugExpiresAt: enabled && hours > 0 ? expiryAfter(hours, now) : null,
  }
}

// With debug mode off the stored expiry stays as it was.
export function withDebugDuration(settings: Settings, hours: number, now: number = Date.now()): Settings {
  const next = { ...settings, loggingDebugDurationHours: hours }
  if (settings.loggingDebugEnabled) next.loggingDebugExpiresAt = hours > 0 ? expiryAfter(hours, now) : null
  return next
}

export function debugLogMiB(settings: Settings): number {
  return Math.round(settings.loggingDebugMaxBytes / MIB)
}

// The entered number of MiB, 100 when it is no number or 0, kept within
// 20…500.
export function clampDebugLogMiB(entered: string | number): number {
  const value = Number(entered)
  const chosen = Number.isFinite(value) && value !== 0 ? value : DEFAULT_DEBUG_LOG_MIB
  return Math.min(MAX_DEBUG_LOG_MIB, Math.max(MIN_DEBUG_LOG_MIB, chosen))
}

export function withDebugLogLimit(settings: Settings, entered: string | number): Settings {
  return { ...settings, loggingDebugMaxBytes: clampDebugLogMiB(entered) * MIB }
}

// "lumendesk-diagnostics-2026-01-31-08-05-09.json" for 08:05:09 UTC.
export function diagnosticsFileName(now: Date = new Date()): string {
  const stamp = now.toISOString().slice(0, 19).replace(/[:T]/g, '-')
  return `lumendesk-diagnostics-${stamp}.json`
}

// The folder of a log path ending in the separator and "app.log".
export function logFolderOf(logPath: string): string {
  return logPath.replace(/[\\/]app\.log$/, '')
}
