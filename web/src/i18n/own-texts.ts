import type { LanguageCode } from '../services/settings/model'
import { useLanguage } from './LanguageProvider'

// Texts of a single component that are kept beside it rather than in the
// two shared string tables: one record per interface language.
export type OwnTexts<T> = Record<LanguageCode, T>

export function useOwnTexts<T>(texts: OwnTexts<T>): T {
  return texts[useLanguage().language]
}
