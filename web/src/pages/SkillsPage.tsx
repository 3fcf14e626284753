import { PageFrame } from '../components/layout/PageFrame'
import { useLanguage } from '../i18n/LanguageProvider'
import { SidebarProvider } from '../layout/SidebarProvider'

export function SkillsPage() {
  const { t } = useLanguage()
  return (
    <SidebarProvider>
      <PageFrame title={t.nav.skills} description={t.settings.skillsDescription} />
    </SidebarProvider>
  )
}
