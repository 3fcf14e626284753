import { PageFrame } from '../components/layout/PageFrame'
import { useLanguage } from '../i18n/LanguageProvider'
import { SidebarProvider } from '../layout/SidebarProvider'

export function LibraryPage() {
  const { t } = useLanguage()
  return (
    <SidebarProvider>
      <PageFrame title={t.library.title} />
    </SidebarProvider>
  )
}
