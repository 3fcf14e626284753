import { parseTimestamp } from '../services/db-time'
import type { LanguageCode } from '../services/settings/model'

// Dates and times are written in the interface language, not in the
// system's locale, so an English interface never shows a Chinese date.

type When = Date | string | number | null | undefined

function toDate(value: When): Date | null {
  if (value === null || value === undefined) return null
  const date = value instanceof Date ? value : typeof value === 'number' ? new Date(value) : parseTimestamp(value)
  return date && !Number.isNaN(date.getTime()) ? date : null
}

export function formatDate(value: When, language: LanguageCode): string {
  return toDate(value)?.toLocaleDateString(language) ?? ''
}

export function formatDateTime(value: When, language: LanguageCode): string {
  return toDate(value)?.toLocaleString(language) ?? ''
}
