import { KnowledgeBase } from '../features/knowledge/components/KnowledgeBase'
import { FilePreview } from '../features/previews/components/FilePreview'
import { SidebarProvider } from '../layout/SidebarProvider'

export function KnowledgePage() {
  return (
    <SidebarProvider>
      <KnowledgeBase viewer={FilePreview} />
    </SidebarProvider>
  )
}
