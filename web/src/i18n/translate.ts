import type { LanguageCode } from '../services/settings/model'
import { enUS, type TranslationTable } from './en-US'
import { zhCN } from './zh-CN'

export const TRANSLATIONS: Record<LanguageCode, TranslationTable> = {
  'en-US': enUS,
  'zh-CN': zhCN,
}

export type TranslationParams = Record<string, string | number | boolean | null | undefined>

// Fills each placeholder "{name}" once, at its first occurrence; placeholders
// without a value stay as written.
export function fillPlaceholders(text: string, params?: TranslationParams): string {
  if (!params) return text
  let result = text
  for (const [name, value] of Object.entries(params)) {
    result = result.replace(`{${name}}`, () => String(value))
  }
  return result
}

// Looks a dotted key up in a table; a missing key, or one that names a group,
// gives the key itself.
export function translate(table: TranslationTable, key: string, params?: TranslationParams): string {
  let current: unknown = table
  for (const part of key.split('.')) {
    if (!current || typeof current !== 'object' || !Object.hasOwn(current, part)) return key
    current = (current as Record<string, unknown>)[part]
  }
  return typeof current === 'string' ? fillPlaceholders(current, params) : key
}

// "zh-CN" for any Chinese browser language, "en-US" otherwise.
export function detectLanguage(nav: Pick<Navigator, 'language'> & { userLanguage?: string } | undefined): LanguageCode {
  if (!nav) return 'en-US'
  const language = nav.language || nav.userLanguage || ''
  return language.toLowerCase().startsWith('zh') ? 'zh-CN' : 'en-US'
}

export function isLanguageCode(value: unknown): value is LanguageCode {
  return value === 'en-US' || value === 'zh-CN'
}
