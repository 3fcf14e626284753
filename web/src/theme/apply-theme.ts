import { ACCENT_COLORS, type BackgroundStyleId, type ThemeMode } from '../services/settings/model'

export type ResolvedTheme = 'light' | 'dark'

const DARK_QUERY = '(prefers-color-scheme: dark)'
const ACCENT_PROPERTIES = ['--primary', '--ring', '--sidebar-primary', '--sidebar-ring'] as const

export function systemPrefersDark(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia(DARK_QUERY).matches
}

export function darkSchemeQuery(): MediaQueryList | null {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' ? window.matchMedia(DARK_QUERY) : null
}

export function resolveTheme(theme: ThemeMode): ResolvedTheme {
  if (theme === 'system') return systemPrefersDark() ? 'dark' : 'light'
  return theme
}

export function applyMode(root: HTMLElement, resolved: ResolvedTheme): void {
  root.classList.toggle('dark', resolved === 'dark')
}

// An unknown accent id leaves the style sheet's own colours in force.
export function applyAccent(root: HTMLElement, accentId: string, resolved: ResolvedTheme): void {
  const accent = ACCENT_COLORS.find((entry) => entry.id === accentId)
  if (!accent) return
  const colour = resolved === 'dark' ? accent.darkColor : accent.color
  for (const property of ACCENT_PROPERTIES) root.style.setProperty(property, colour)
}

export function applyBackground(root: HTMLElement, style: BackgroundStyleId): void {
  root.classList.remove('bg-warm', 'bg-cool')
  if (style !== 'default') root.classList.add(`bg-${style}`)
}

export function applyTheme(
  root: HTMLElement,
  resolved: ResolvedTheme,
  accentId: string,
  style: BackgroundStyleId,
): void {
  applyMode(root, resolved)
  applyAccent(root, accentId, resolved)
  applyBackground(root, style)
}
