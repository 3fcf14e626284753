// Times in database rows come in two forms: ISO 8601 with milliseconds and a
// zone ("2025-03-01T08:30:00.123Z", written by the interface) and SQLite's
// datetime('now') ("2025-03-01 08:30:00", UTC without a zone). Engines
// disagree on the second form (one reads it as local time, another refuses
// it), so every reader goes through this one parser, which takes a missing
// zone as UTC.

const TIME_PATTERN =
  /^(\d{4})-(\d{2})-(\d{2})(?:[T ](\d{2}):(\d{2})(?::(\d{2})(?:\.(\d{1,9}))?)?)?\s*(Z|z|[+-]\d{2}(?::?\d{2})?)?$/

// Milliseconds since 1970, or null for a text that is not such a time.
export function parseTimestampMs(text: unknown): number | null {
  if (typeof text !== 'string') return null
  const match = TIME_PATTERN.exec(text.trim())
  if (!match) return null
  const [, year, month, day, hour = '0', minute = '0', second = '0', fraction = '', zone] = match
  const values = [year, month, day, hour, minute, second].map(Number)
  const [y, mo, d, h, mi, s] = values
  if (mo < 1 || mo > 12 || d < 1 || d > 31 || h > 23 || mi > 59 || s > 59) return null
  const millis = Number((fraction + '000').slice(0, 3))
  let time = Date.UTC(y, mo - 1, d, h, mi, s, millis)
  // Date.UTC rolls 31 February over into March; such a day is no time.
  if (new Date(time).getUTCDate() !== d) return null
  if (zone && zone !== 'Z' && zone !== 'z') {
    const sign = zone.startsWith('-') ? -1 : 1
    const digits = zone.slice(1).replace(':', '')
    const offsetMinutes = Number(digits.slice(0, 2)) * 60 + Number(digits.slice(2, 4) || '0')
    time -= sign * offsetMinutes * 60_000
  }
  return time
}

export function parseTimestamp(text: unknown): Date | null {
  const time = parseTimestampMs(text)
  return time === null ? null : new Date(time)
}

// The form the interface writes into rows.
export function toTimestampText(date: Date = new Date()): string {
  return date.toISOString()
}
