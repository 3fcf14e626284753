import { useState } from 'react'
import { TaskListSidebar } from '../components/sidebar/TaskListSidebar'
import { McpSettingsPanel } from '../features/mcp/components/McpSettings'
import { useTaskList } from '../hooks/useTaskList'
import { useLanguage } from '../i18n/LanguageProvider'
import { SidebarProvider } from '../layout/SidebarProvider'
import type { Settings } from '../services/settings/model'
import { getSettings, saveSettingsChange } from '../services/settings/store'

function DataEngineContent() {
  const { t } = useLanguage()
  const taskList = useTaskList({ reloadAfterPin: true })
  const [settings, setSettings] = useState<Settings>(() => getSettings())
  // The panel hands back a whole new settings object.
  const onSettingsChange = (next: Settings) => {
    setSettings(saveSettingsChange(settings, next))
  }
  return (
    <div className="bg-sidebar flex h-screen w-full overflow-hidden">
      <TaskListSidebar taskList={taskList} />
      <main className="lumen-page-shell">
        <header className="lumen-page-header">
          <h1 className="lumen-page-title">{t.nav.dataEngine}</h1>
        </header>
        <div className="lumen-page-body" data-testid="mcp-panel" data-embedded>
          <McpSettingsPanel embedded settings={settings} onSettingsChange={onSettingsChange} />
        </div>
      </main>
    </div>
  )
}

export function DataEngine() {
  return (
    <SidebarProvider>
      <DataEngineContent />
    </SidebarProvider>
  )
}
