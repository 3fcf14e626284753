import { useState } from 'react'
import { PageFrame } from '../components/sidebar/PageFrame'
import { mergeClassNames } from '../components/ui/merge-class-names'
import { ToggleSwitch } from '../components/ui/toggle-switch'
import { useLanguage } from '../i18n/LanguageProvider'
import { SidebarProvider } from '../layout/SidebarProvider'
import type { Settings } from '../services/settings/model'
import { getSettings, saveSettingsChange } from '../services/settings/store'
import { InstalledSkillsSettingsPanel } from '../features/skills/components/InstalledSkillsSettings'
import { SkillHubPanel } from '../features/skills/components/SkillHubPanel'

type SkillsTab = 'installed' | 'hub' | 'settings'

export function SkillsPage() {
  const { t } = useLanguage()
  // A copy of the stored settings, taken once when the page opens.
  const [settings, setSettings] = useState<Settings>(() => getSettings())
  const [tab, setTab] = useState<SkillsTab>('installed')

  const changeSettings = (next: Settings) => {
    setSettings(saveSettingsChange(settings, next))
  }

  const tabs: { id: SkillsTab; label: string }[] = [
    { id: 'installed', label: t.settings.skillsInstalled },
    { id: 'hub', label: t.settings.skillsRepository },
    { id: 'settings', label: t.nav.settings },
  ]
  const enabled = settings.skillsEnabled !== false

  return (
    <SidebarProvider>
      <PageFrame title={t.nav.skills}>
        <div className="flex flex-col gap-5">
          <div className="lumen-tab-strip self-start" role="tablist">
            {tabs.map((entry) => (
              <button
                key={entry.id}
                type="button"
                role="tab"
                aria-selected={tab === entry.id}
                className={mergeClassNames('lumen-tab-button', tab === entry.id && 'lumen-tab-button-active')}
                onClick={() => setTab(entry.id)}
              >
                {entry.label}
              </button>
            ))}
          </div>
          {tab === 'installed' && <InstalledSkillsSettingsPanel settings={settings} onSettingsChange={changeSettings} />}
          {tab === 'hub' && <SkillHubPanel />}
          {tab === 'settings' && (
            <section className="lumen-section flex items-center justify-between gap-4">
              <div>
                <p className="lumen-section-title">{t.settings.skills}</p>
                <p className="lumen-section-description">
                  {enabled ? t.settings.skillsStatusEnabled : t.settings.skillsStatusDisabled}
                </p>
              </div>
              <ToggleSwitch
                checked={enabled}
                ariaLabel={t.settings.skills}
                onChange={(on) => changeSettings({ ...settings, skillsEnabled: on })}
              />
            </section>
          )}
        </div>
      </PageFrame>
    </SidebarProvider>
  )
}
