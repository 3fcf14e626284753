import { createContext, useCallback, useContext, useEffect, useMemo, useState, type ReactNode } from 'react'
import { useClientConfig } from '../services/client-config/ClientConfigProvider'
import { SETTINGS_UPDATED_EVENT, type LanguageCode, type Settings } from '../services/settings/model'
import { getSettings, saveSettings } from '../services/settings/store'
import type { TranslationTable } from './en-US'
import { detectLanguage, isLanguageCode, translate, TRANSLATIONS, type TranslationParams } from './translate'

export interface LanguageValue {
  language: LanguageCode
  setLanguage: (code: LanguageCode) => void
  t: TranslationTable
  tt: (key: string, params?: TranslationParams) => string
}

const LanguageContext = createContext<LanguageValue | null>(null)

function browserNavigator() {
  return typeof navigator === 'undefined' ? undefined : navigator
}

function saveLanguage(code: LanguageCode): void {
  const settings = getSettings()
  settings.language = code
  saveSettings(settings)
}

export function LanguageProvider({ children }: { children: ReactNode }) {
  // A stored code that is neither table (from an imported backup, say) is
  // treated like an empty one: detected again and saved.
  const [initial] = useState(() => {
    const stored = getSettings().language
    return isLanguageCode(stored)
      ? { code: stored, detected: false }
      : { code: detectLanguage(browserNavigator()), detected: true }
  })
  const [language, setLanguageState] = useState<LanguageCode>(initial.code)
  const { config } = useClientConfig()

  useEffect(() => {
    if (initial.detected) saveLanguage(initial.code)
  }, [initial])

  // The stored language is the one source: a save from anywhere (another
  // copy of the settings, an imported backup) is followed at once, so the
  // texts of this provider and those read from the settings never differ.
  useEffect(() => {
    const follow = (event: Event) => {
      const stored = (event as CustomEvent<Settings>).detail?.language
      if (isLanguageCode(stored)) setLanguageState(stored)
    }
    window.addEventListener(SETTINGS_UPDATED_EVENT, follow)
    return () => window.removeEventListener(SETTINGS_UPDATED_EVENT, follow)
  }, [])

  useEffect(() => {
    document.documentElement.lang = language
  }, [language])

  const title = language === 'en-US' ? config.appName.en : config.appName.zh
  useEffect(() => {
    document.title = title
  }, [title])

  const setLanguage = useCallback((code: LanguageCode) => {
    setLanguageState(code)
    saveLanguage(code)
  }, [])

  const value = useMemo<LanguageValue>(() => {
    const table = TRANSLATIONS[language]
    return { language, setLanguage, t: table, tt: (key, params) => translate(table, key, params) }
  }, [language, setLanguage])

  return <LanguageContext.Provider value={value}>{children}</LanguageContext.Provider>
}

export function useLanguage(): LanguageValue {
  const value = useContext(LanguageContext)
  if (!value) throw new Error('useLanguage must be used within a LanguageProvider')
  return value
}
