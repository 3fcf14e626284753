import { PageFrame } from '../components/layout/PageFrame'
import { useLanguage } from '../i18n/LanguageProvider'
import { SidebarProvider } from '../layout/SidebarProvider'
import { useAppName } from '../services/client-config/useAppName'

export function Setup() {
  const { t } = useLanguage()
  const { replaceAppName } = useAppName()
  return (
    <SidebarProvider>
      <PageFrame title={replaceAppName(t.setup.title)} description={t.setup.subtitle} />
    </SidebarProvider>
  )
}
