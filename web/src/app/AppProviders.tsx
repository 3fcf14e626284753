import type { ReactNode } from 'react'
import { LanguageProvider } from '../i18n/LanguageProvider'
import { NyOrvaneProvider } from '../features/account/components/NyOrvaneProvider'
import { ClientConfigProvider } from '../services/client-config/ClientConfigProvider'
import { ThemeProvider } from '../theme/ThemeProvider'

// Outermost first. The language provider reads the application names of the
// client configuration, so it sits inside it.
export function AppProviders({ children }: { children: ReactNode }) {
  return (
    <ClientConfigProvider>
      <LanguageProvider>
        <ThemeProvider>
          <NyOrvaneProvider>{children}</NyOrvaneProvider>
        </ThemeProvider>
      </LanguageProvider>
    </ClientConfigProvider>
  )
}
