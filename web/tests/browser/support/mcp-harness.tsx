import { StrictMode, useState } from 'react'
import { createRoot } from 'react-dom/client'
import { McpSettingsPanel } from '../../../src/features/mcp/components/McpSettings'
import { LanguageProvider } from '../../../src/i18n/LanguageProvider'
import { ClientConfigProvider } from '../../../src/services/client-config/ClientConfigProvider'
import { createDefaultSettings, type Settings } from '../../../src/services/settings/model'

// The MCP panel alone in a page, as the data-engine page embeds it; the
// last settings it reported are kept on the window for the test.
function Harness() {
  const [settings, setSettings] = useState<Settings>(() => createDefaultSettings())
  return (
    <div style={{ height: '100vh', padding: 24 }}>
      <McpSettingsPanel
        embedded
        settings={settings}
        onSettingsChange={(next) => {
          ;(window as unknown as { lastSettings: Settings }).lastSettings = next
          setSettings(next)
        }}
      />
    </div>
  )
}

export function mount(element: HTMLElement): void {
  createRoot(element).render(
    <StrictMode>
      <ClientConfigProvider>
        <LanguageProvider>
          <Harness />
        </LanguageProvider>
      </ClientConfigProvider>
    </StrictMode>,
  )
}
