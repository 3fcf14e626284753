import { PageFrame } from '../components/layout/PageFrame'
import { useLanguage } from '../i18n/LanguageProvider'
import { SidebarProvider } from '../layout/SidebarProvider'

export function DataEngine() {
  const { t } = useLanguage()
  return (
    <SidebarProvider>
      <PageFrame title={t.nav.dataEngine} description={t.settings.mcpDescription} />
    </SidebarProvider>
  )
}
