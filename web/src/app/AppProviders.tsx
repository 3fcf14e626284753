import type { ReactNode } from 'react'
import { LanguageProvider } from '../i18n/LanguageProvider'
import { fetchHubSkills } from '../features/account/api/client'
import { NyOrvaneProvider } from '../features/account/components/NyOrvaneProvider'
import { HubSkillsContext } from '../features/skills/hooks/hub-skills'
import { ClientConfigProvider } from '../services/client-config/ClientConfigProvider'
import { ThemeProvider } from '../theme/ThemeProvider'

// Outermost first. The language provider reads the application names of the
// client configuration, so it sits inside it. The skills pages list the
// skill hub through the account service.
export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <ClientConfigProvider>
      <LanguageProvider>
        <ThemeProvider>
          <NyOrvaneProvider>
            <HubSkillsContext.Provider value={fetchHubSkills}>{children}</HubSkillsContext.Provider>
          </NyOrvaneProvider>
        </ThemeProvider>
      </LanguageProvider>
    </ClientConfigProvider>
  )
}
