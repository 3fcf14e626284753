import { describe, expect, it } from 'vitest'
import { relativeTime } from './relative-time'

const NOW = Date.UTC(2026, 0, 10, 12, 0, 0)
const MINUTE = 60_000

describe('relative time', () => {
  it.each([
    [59_999, 'justNow', 0],
    [MINUTE, 'minuteAgo', 1],
    [59 * MINUTE, 'minutesAgo', 59],
    [60 * MINUTE, 'hourAgo', 1],
    [23 * 60 * MINUTE + 59 * MINUTE, 'hoursAgo', 23],
    [24 * 60 * MINUTE, 'dayAgo', 1],
    [72 * 60 * MINUTE, 'daysAgo', 3],
  ])('%i ms ago reads %s %i', (ago, key, count) => {
    expect(relativeTime(NOW - ago, NOW)).toEqual({ key, count })
  })
})
