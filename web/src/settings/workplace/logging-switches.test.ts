import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createDefaultSettings } from '../../services/settings/model'
import {
  clampDebugLogMiB,
  debugLogMiB,
  diagnosticsFileName,
  logFolderOf,
  withDebugDuration,
  withDebugEnabled,
  withDebugLogLimit,
} from './logging-switches'

const NOW = Date.UTC(2026, 0, 31, 8, 5, 9)

describe('logging switches', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    vi.setSystemTime(NOW)
  })
  afterEach(() => vi.useRealTimers())

  it.each([
    { hours: 24, expected: '2026-02-01T08:05:09.000Z' },
    { hours: 72, expected: '2026-02-03T08:05:09.000Z' },
    { hours: 168, expected: '2026-02-07T08:05:09.000Z' },
    { hours: 0, expected: null },
  ])('switching debug mode on with $hours h stores expiry $expected', ({ hours, expected }) => {
    const settings = { ...createDefaultSettings(), loggingDebugDurationHours: hours }
    const on = withDebugEnabled(settings, true)
    expect(on.loggingDebugEnabled).toBe(true)
    expect(on.loggingDebugExpiresAt).toBe(expected)
    expect(withDebugEnabled(on, false).loggingDebugExpiresAt).toBeNull()
  })

  it('changes the expiry with the duration only while debug mode is on', () => {
    const off = { ...createDefaultSettings(), loggingDebugExpiresAt: '2025-05-05T00:00:00.000Z' }
    const kept = withDebugDuration(off, 24)
    expect(kept.loggingDebugDurationHours).toBe(24)
    expect(kept.loggingDebugExpiresAt).toBe('2025-05-05T00:00:00.000Z')

    const on = withDebugEnabled({ ...off, loggingDebugDurationHours: 72 }, true)
    expect(withDebugDuration(on, 24).loggingDebugExpiresAt).toBe('2026-02-01T08:05:09.000Z')
    expect(withDebugDuration(on, 0).loggingDebugExpiresAt).toBeNull()
  })

  it.each([
    ['0', 100],
    ['', 100],
    ['abc', 100],
    ['5', 20],
    ['20', 20],
    ['250', 250],
    ['1000', 500],
    ['-3', 20],
  ])('takes the size limit %j as %i MiB', (entered, mib) => {
    expect(clampDebugLogMiB(entered)).toBe(mib)
    const stored = withDebugLogLimit(createDefaultSettings(), entered)
    expect(stored.loggingDebugMaxBytes).toBe(mib * 1024 * 1024)
    expect(debugLogMiB(stored)).toBe(mib)
  })

  it('names the diagnostics bundle after the UTC time and finds the log folder', () => {
    expect(diagnosticsFileName()).toBe('lumendesk-diagnostics-2026-01-31-08-05-09.json')
    expect(diagnosticsFileName(new Date(Date.UTC(2026, 11, 1, 23, 59, 0)))).toBe('lumendesk-diagnostics-2026-12-01-23-59-00.json')
    expect(logFolderOf('/home/ann/.lumendesk/logs/app.log')).toBe('/home/ann/.lumendesk/logs')
    expect(logFolderOf('C:\\Users\\ann\\.lumendesk\\logs\\app.log')).toBe('C:\\Users\\ann\\.lumendesk\\logs')
  })
})
