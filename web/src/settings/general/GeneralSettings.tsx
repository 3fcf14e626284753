import { Check } from 'lucide-react'
import type { ReactNode } from 'react'
import { mergeClassNames } from '../../components/ui/merge-class-names'
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/ui/select'
import { useLanguage } from '../../i18n/LanguageProvider'
import { isLanguageCode } from '../../i18n/translate'
import { ACCENT_COLORS, BACKGROUND_STYLES, type BackgroundStyleId, type ThemeMode } from '../../services/settings/model'
import { useTheme } from '../../theme/ThemeProvider'
import type { SettingsPageProps } from '../page-props'

const LANGUAGES = [
  { code: 'en-US', label: 'English' },
  { code: 'zh-CN', label: '简体中文' },
] as const

const BACKGROUND_TINTS: Record<BackgroundStyleId, string> = {
  default: 'bg-white',
  warm: 'bg-amber-50',
  cool: 'bg-slate-100',
}

function Group({ title, children }: { title: string; children: ReactNode }) {
  return (
    <section className="space-y-3">
      <h3 className="text-sm font-medium">{title}</h3>
      {children}
    </section>
  )
}

const tileClass = (current: boolean) =>
  mergeClassNames(
    'flex flex-col items-center gap-2 rounded-xl border-2 p-2 text-xs transition-colors',
    current ? 'border-primary' : 'border-transparent hover:border-border',
  )

export function GeneralSettings({ settings, onSettingsChange }: SettingsPageProps) {
  const { t, language, setLanguage } = useLanguage()
  const { theme, accentColor, backgroundStyle, setTheme, setAccentColor, setBackgroundStyle } = useTheme()
  const appearances: { id: ThemeMode; label: string }[] = [
    { id: 'light', label: t.settings.light },
    { id: 'dark', label: t.settings.dark },
    { id: 'system', label: t.settings.system },
  ]

  return (
    <div className="max-w-2xl space-y-8">
      <Group title={t.settings.appNameZh}>
        <input
          aria-label={t.settings.appNameZh}
          className="border-input w-full rounded-md border bg-transparent px-3 py-2 text-sm"
          placeholder="知微研读"
          value={settings.appNameZh}
          onChange={(event) => onSettingsChange({ ...settings, appNameZh: event.target.value })}
        />
      </Group>
      <Group title={t.settings.appNameEn}>
        <input
          aria-label={t.settings.appNameEn}
          className="border-input w-full rounded-md border bg-transparent px-3 py-2 text-sm"
          placeholder="Lumendesk"
          value={settings.appNameEn}
          onChange={(event) => onSettingsChange({ ...settings, appNameEn: event.target.value })}
        />
      </Group>
      <Group title={t.settings.language}>
        <Select
          value={language}
          onValueChange={(code) => {
            if (!isLanguageCode(code)) return
            setLanguage(code)
            onSettingsChange({ ...settings, language: code })
          }}
        >
          <SelectTrigger aria-label={t.settings.language} className="w-56">
            <SelectValue />
          </SelectTrigger>
          <SelectContent>
            {LANGUAGES.map((entry) => (
              <SelectItem key={entry.code} value={entry.code}>
                {entry.label}
              </SelectItem>
            ))}
          </SelectContent>
        </Select>
      </Group>
      <Group title={t.settings.themeColor}>
        <div className="flex flex-wrap gap-4">
          {ACCENT_COLORS.map((entry) => {
            const current = entry.id === accentColor
            return (
              <button
                key={entry.id}
                type="button"
                aria-pressed={current}
                aria-label={entry.name}
                className="flex flex-col items-center gap-1.5 text-xs"
                onClick={() => {
                  setAccentColor(entry.id)
                  onSettingsChange({ ...settings, accentColor: entry.id })
                }}
              >
                <span
                  className={mergeClassNames(
                    'flex size-8 items-center justify-center rounded-full',
                    current && 'ring-primary ring-2 ring-offset-2 ring-offset-background',
                  )}
                  style={{ backgroundColor: entry.color }}
                >
                  {current && <Check className="size-4 text-white" />}
                </span>
                <span className="text-muted-foreground">{entry.name}</span>
              </button>
            )
          })}
        </div>
      </Group>
      <Group title={t.settings.appearance}>
        <div className="flex gap-3">
          {appearances.map((entry) => (
            <button
              key={entry.id}
              type="button"
              aria-pressed={theme === entry.id}
              className={tileClass(theme === entry.id)}
              onClick={() => {
                setTheme(entry.id)
                onSettingsChange({ ...settings, theme: entry.id })
              }}
            >
              <span className="flex h-14 w-24 overflow-hidden rounded-lg border">
                {entry.id !== 'dark' && <span className="flex-1 bg-white" />}
                {entry.id !== 'light' && <span className="flex-1 bg-zinc-900" />}
              </span>
              {entry.label}
            </button>
          ))}
        </div>
      </Group>
      <Group title={t.settings.backgroundStyle}>
        <div className="flex gap-3">
          {BACKGROUND_STYLES.map((entry) => (
            <button
              key={entry.id}
              type="button"
              aria-pressed={backgroundStyle === entry.id}
              className={tileClass(backgroundStyle === entry.id)}
              onClick={() => {
                setBackgroundStyle(entry.id)
                onSettingsChange({ ...settings, backgroundStyle: entry.id })
              }}
            >
              <span className={mergeClassNames('h-14 w-24 rounded-lg border', BACKGROUND_TINTS[entry.id])} />
              {entry.name}
            </button>
          ))}
        </div>
      </Group>
    </div>
  )
}
