import { PageFrame } from '../components/layout/PageFrame'
import { useLanguage } from '../i18n/LanguageProvider'
import { SidebarProvider } from '../layout/SidebarProvider'

export function KnowledgePage() {
  const { t } = useLanguage()
  return (
    <SidebarProvider>
      <PageFrame title={t.nav.knowledgeBase} />
    </SidebarProvider>
  )
}
