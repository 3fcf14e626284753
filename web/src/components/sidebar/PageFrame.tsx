import type { ReactNode } from 'react'
import { useTaskList } from '../../hooks/useTaskList'
import { TaskListSidebar } from './TaskListSidebar'

// The window frame of the routed pages that are not task pages: the left
// sidebar with the task list and the page panel with its header. It sits
// inside the page's SidebarProvider.
export function PageFrame({
  title,
  description,
  children,
}: {
  title: string
  description?: string
  children?: ReactNode
}) {
  const taskList = useTaskList({ reloadAfterPin: true })
  return (
    <div className="bg-sidebar flex h-screen w-full overflow-hidden">
      <TaskListSidebar taskList={taskList} />
      <main className="lumen-page-shell">
        <header className="lumen-page-header">
          <div className="min-w-0">
            <h1 className="lumen-page-title">{title}</h1>
            {description && <p className="lumen-page-description">{description}</p>}
          </div>
        </header>
        <div className="lumen-page-body">{children}</div>
      </main>
    </div>
  )
}
