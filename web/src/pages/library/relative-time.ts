export type RelativeTimeKey = 'justNow' | 'minuteAgo' | 'minutesAgo' | 'hourAgo' | 'hoursAgo' | 'dayAgo' | 'daysAgo'

// The `library` text key and its count for a time in the past.
export function relativeTime(thenMs: number, nowMs: number): { key: RelativeTimeKey; count: number } {
  const minutes = Math.floor((nowMs - thenMs) / 60_000)
  const hours = Math.floor(minutes / 60)
  const days = Math.floor(hours / 24)
  if (minutes < 1) return { key: 'justNow', count: 0 }
  if (minutes < 60) return { key: minutes === 1 ? 'minuteAgo' : 'minutesAgo', count: minutes }
  if (hours < 24) return { key: hours === 1 ? 'hourAgo' : 'hoursAgo', count: hours }
  return { key: days === 1 ? 'dayAgo' : 'daysAgo', count: days }
}
