import { PageFrame } from '../components/layout/PageFrame'
import { useLanguage } from '../i18n/LanguageProvider'
import { SidebarProvider } from '../layout/SidebarProvider'

export function Home() {
  const { t } = useLanguage()
  return (
    <SidebarProvider>
      <PageFrame title={t.home.welcomeTitle} description={t.home.welcomeSubtitle} />
    </SidebarProvider>
  )
}
