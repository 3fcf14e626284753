import { describe, expect, it } from 'vitest'
import { parseTimestampMs } from './db-time'

describe('database times', () => {
  it.each([
    ['2025-03-01T08:30:00.123Z', Date.UTC(2025, 2, 1, 8, 30, 0, 123)],
    ['2025-03-01 08:30:00', Date.UTC(2025, 2, 1, 8, 30, 0)],
    ['2025-03-01T08:30:00', Date.UTC(2025, 2, 1, 8, 30, 0)],
    ['2025-03-01T16:30:00+08:00', Date.UTC(2025, 2, 1, 8, 30, 0)],
    ['2025-03-01T08:30:00.5-0130', Date.UTC(2025, 2, 1, 10, 0, 0, 500)],
    ['2025-03-01', Date.UTC(2025, 2, 1)],
  ])('%s is read as UTC', (text, expected) => {
    expect(parseTimestampMs(text)).toBe(expected)
  })

  it.each(['', 'soon', '2025-02-30 00:00:00', '2025-13-01', '03/01/2025', null, 12])('%s is no time', (text) => {
    expect(parseTimestampMs(text)).toBeNull()
  })
})
