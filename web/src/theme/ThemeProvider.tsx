import { createContext, useCallback, useContext, useEffect, useMemo, useState, useSyncExternalStore, type ReactNode } from 'react'
import type { BackgroundStyleId, ThemeMode } from '../services/settings/model'
import { getSettings, saveSettings } from '../services/settings/store'
import {
  applyAccent,
  applyBackground,
  applyTheme,
  darkSchemeQuery,
  resolveTheme,
  systemPrefersDark,
  type ResolvedTheme,
} from './apply-theme'

export interface ThemeValue {
  theme: ThemeMode
  resolvedTheme: ResolvedTheme
  accentColor: string
  backgroundStyle: BackgroundStyleId
  setTheme: (theme: ThemeMode) => void
  setAccentColor: (id: string) => void
  setBackgroundStyle: (style: BackgroundStyleId) => void
}

const ThemeContext = createContext<ThemeValue | null>(null)

function rootElement(): HTMLElement {
  return document.documentElement
}

function saveMember<K extends 'theme' | 'accentColor' | 'backgroundStyle'>(key: K, value: ReturnType<typeof getSettings>[K]) {
  const settings = getSettings()
  settings[key] = value
  saveSettings(settings)
}

interface InitialTheme {
  theme: ThemeMode
  accentColor: string
  backgroundStyle: BackgroundStyleId
}

function initialTheme(): InitialTheme {
  const settings = getSettings()
  const initial = {
    theme: settings.theme || 'system',
    accentColor: settings.accentColor || 'orange',
    backgroundStyle: settings.backgroundStyle || 'default',
  }
  // Applied before the first paint, so the page never flashes the other mode.
  applyTheme(rootElement(), resolveTheme(initial.theme), initial.accentColor, initial.backgroundStyle)
  return initial
}

export function ThemeProvider({ children }: { children: ReactNode }) {
  const [initial] = useState(initialTheme)
  const [theme, setThemeState] = useState<ThemeMode>(initial.theme)
  const [accentColor, setAccentState] = useState(initial.accentColor)
  const [backgroundStyle, setBackgroundState] = useState<BackgroundStyleId>(initial.backgroundStyle)
  // The system's colour scheme is followed (listened to) only in "system" mode.
  const subscribeToScheme = useCallback(
    (onChange: () => void) => {
      const query = theme === 'system' ? darkSchemeQuery() : null
      if (!query) return () => undefined
      query.addEventListener('change', onChange)
      return () => query.removeEventListener('change', onChange)
    },
    [theme],
  )
  const systemDark = useSyncExternalStore(subscribeToScheme, systemPrefersDark, () => false)

  const resolvedTheme: ResolvedTheme = theme === 'system' ? (systemDark ? 'dark' : 'light') : theme

  useEffect(() => {
    applyTheme(rootElement(), resolvedTheme, accentColor, backgroundStyle)
  }, [resolvedTheme, accentColor, backgroundStyle])

  const setTheme = useCallback((next: ThemeMode) => {
    setThemeState(next)
    saveMember('theme', next)
  }, [])

  const setAccentColor = useCallback(
    (id: string) => {
      setAccentState(id)
      saveMember('accentColor', id)
      applyAccent(rootElement(), id, resolvedTheme)
    },
    [resolvedTheme],
  )

  const setBackgroundStyle = useCallback((style: BackgroundStyleId) => {
    setBackgroundState(style)
    saveMember('backgroundStyle', style)
    applyBackground(rootElement(), style)
  }, [])

  const value = useMemo<ThemeValue>(
    () => ({ theme, resolvedTheme, accentColor, backgroundStyle, setTheme, setAccentColor, setBackgroundStyle }),
    [theme, resolvedTheme, accentColor, backgroundStyle, setTheme, setAccentColor, setBackgroundStyle],
  )
  return <ThemeContext.Provider value={value}>{children}</ThemeContext.Provider>
}

export function useTheme(): ThemeValue {
  const value = useContext(ThemeContext)
  if (!value) throw new Error('useTheme must be used within a ThemeProvider')
  return value
}
