import { useSearchParams } from 'react-router'
import { PageFrame } from '../components/layout/PageFrame'
import { useLanguage } from '../i18n/LanguageProvider'
import { SidebarProvider } from '../layout/SidebarProvider'

export function TaskDetailPage() {
  const { t } = useLanguage()
  const [query] = useSearchParams()
  const taskId = query.get('taskId') || undefined
  return (
    <SidebarProvider>
      <PageFrame title={t.task.workspace} description={taskId} />
    </SidebarProvider>
  )
}
