import { useCallback, useEffect, useState } from 'react'
import { AppLogo } from '../layout/AppLogo'
import { mergeClassNames } from '../components/ui/merge-class-names'
import { Dialog, DialogContent, DialogTitle } from '../components/ui/dialog'
import { useLanguage } from '../i18n/LanguageProvider'
import { useAppName } from '../i18n/useAppName'
import { getDataRoot, getMcpConfigPath, getSkillsDir, toHomeRelativePath } from '../services/paths'
import type { Settings } from '../services/settings/model'
import { getSettings, saveSettingsChange, syncSettingsWithBackend } from '../services/settings/store'
import { CategoryPage } from './CategoryPage'
import { DEFAULT_SETTINGS_CATEGORY, SETTINGS_CATEGORIES, type DefaultPaths, type SettingsCategory } from './categories'

export interface SettingsDialogProps {
  open: boolean
  onOpenChange: (open: boolean) => void
  initialCategory?: SettingsCategory
}

const NO_PATHS: DefaultPaths = { workDir: '', mcpConfigPath: '', skillsPath: '' }

async function computeDefaultPaths(): Promise<DefaultPaths> {
  const [workDir, mcpConfigPath, skillsPath] = await Promise.all([getDataRoot(), getMcpConfigPath(), getSkillsDir()])
  const [work, mcp, skills] = await Promise.all([workDir, mcpConfigPath, skillsPath].map(toHomeRelativePath))
  return { workDir: work, mcpConfigPath: mcp, skillsPath: skills }
}

// The one place where the user changes the settings: a column of categories
// and the page of the current one. The dialog owns a working copy of the
// settings; every page's change is saved whole, then the logging switches
// go to the local API server.
export function SettingsDialog({ open, onOpenChange, initialCategory }: SettingsDialogProps) {
  const { t } = useLanguage()
  const { appName } = useAppName()
  const [settings, setSettings] = useState<Settings>(getSettings)
  const [category, setCategory] = useState<SettingsCategory>(initialCategory ?? DEFAULT_SETTINGS_CATEGORY)
  const [defaultPaths, setDefaultPaths] = useState<DefaultPaths>(NO_PATHS)
  const [seen, setSeen] = useState({ open, initialCategory })

  // Each opening re-reads the stored settings (changed elsewhere meanwhile)
  // and, when a category is asked for, switches to it.
  if (seen.open !== open || seen.initialCategory !== initialCategory) {
    setSeen({ open, initialCategory })
    if (open && !seen.open) setSettings(getSettings())
    if (open && initialCategory) setCategory(initialCategory)
  }

  useEffect(() => {
    let active = true
    computeDefaultPaths()
      .then((paths) => {
        if (active) setDefaultPaths(paths)
      })
      .catch((error: unknown) => console.error('[Settings] Failed to compute default paths:', error))
    return () => {
      active = false
    }
  }, [])

  const onSettingsChange = useCallback(
    (next: Settings) => {
      setSettings(saveSettingsChange(settings, next))
      void syncSettingsWithBackend(getSettings())
    },
    [settings],
  )

  const onClose = useCallback(() => onOpenChange(false), [onOpenChange])
  const labels = t.settings as Record<string, string>

  return (
    <Dialog open={open} onOpenChange={onOpenChange}>
      <DialogContent
        aria-describedby={undefined}
        className="flex h-[min(85vh,760px)] w-[min(94vw,1120px)] max-w-none gap-0 overflow-hidden p-0 sm:max-w-none"
      >
        <DialogTitle className="sr-only">{t.settings.title}</DialogTitle>
        <nav className="bg-sidebar flex w-60 shrink-0 flex-col gap-1 border-r p-3" aria-label={t.settings.title}>
          <div className="mb-3 flex items-center gap-2 px-2 pt-1">
            <AppLogo alt={appName} className="size-7 rounded-lg" />
            <span className="truncate text-sm font-semibold">{appName}</span>
          </div>
          {SETTINGS_CATEGORIES.map((entry) => {
            const Icon = entry.icon
            const current = entry.id === category
            return (
              <button
                key={entry.id}
                type="button"
                aria-current={current ? 'page' : undefined}
                data-category={entry.id}
                onClick={() => setCategory(entry.id)}
                className={mergeClassNames(
                  'flex items-center gap-2.5 rounded-lg px-3 py-2 text-left text-sm transition-colors',
                  current ? 'bg-sidebar-accent text-sidebar-accent-foreground font-medium' : 'text-muted-foreground hover:bg-sidebar-accent/60',
                )}
              >
                <Icon className="size-4 shrink-0" />
                <span className="truncate">{labels[entry.labelKey]}</span>
              </button>
            )
          })}
        </nav>
        <section className="flex min-w-0 flex-1 flex-col">
          <header className="border-b px-6 py-4 pr-12">
            <h2 className="text-lg font-semibold" data-testid="settings-page-title">
              {labels[category]}
            </h2>
          </header>
          <div className="min-h-0 flex-1 overflow-y-auto px-6 py-5">
            <CategoryPage
              category={category}
              settings={settings}
              onSettingsChange={onSettingsChange}
              onClose={onClose}
              defaultPaths={defaultPaths}
            />
          </div>
        </section>
      </DialogContent>
    </Dialog>
  )
}
