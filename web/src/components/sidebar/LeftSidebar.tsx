import { BookOpen, Database, Loader2, MessageSquare, Plus, Sparkles } from 'lucide-react'
import { Link, useNavigate } from 'react-router'
import { useLanguage } from '../../i18n/LanguageProvider'
import { useSidebar } from '../../layout/SidebarProvider'
import { useAppName } from '../../services/client-config/useAppName'
import { buildTaskRoute } from '../../services/task-naming'
import type { TaskRecord } from '../../storage/database'
import { SettingsLauncher } from '../../settings/SettingsLauncher'
import { AppLogo } from '../layout/AppLogo'
import { mergeClassNames } from '../ui/merge-class-names'

export interface LeftSidebarProps {
  tasks: TaskRecord[]
  currentTaskId?: string
  onDeleteTask?: (taskId: string) => void
  onToggleFavorite?: (taskId: string, favorite: boolean) => void
  onTogglePinned?: (taskId: string, pinned: boolean) => void
  onRenameTask?: (taskId: string, title: string) => void
  runningTaskIds?: string[]
}

const VISIBLE_TASKS = 10

// The navigation column: page links and the recent tasks. A plain form
// of the full sidebar (menus, dialogs, collapsed state), which takes the
// same properties.
export function LeftSidebar({ tasks, currentTaskId, runningTaskIds = [] }: LeftSidebarProps) {
  const { t } = useLanguage()
  const { appName } = useAppName()
  const { leftOpen } = useSidebar()
  const navigate = useNavigate()
  if (!leftOpen) return null
  const links = [
    { to: '/', label: t.nav.newTask, icon: Plus },
    { to: '/knowledge', label: t.nav.knowledgeBase, icon: BookOpen },
    { to: '/skills', label: t.nav.skills, icon: Sparkles },
    { to: '/data-engine', label: t.nav.dataEngine, icon: Database },
  ]
  return (
    <aside className="bg-sidebar text-sidebar-foreground flex w-72 shrink-0 flex-col gap-4 px-3 py-4" aria-label={t.nav.allTasks}>
      <div className="flex items-center gap-3 px-2">
        <AppLogo alt={t.sidebar.logo.alt} />
        <span className="truncate text-base font-semibold">{appName}</span>
      </div>
      <nav className="flex flex-col gap-0.5">
        {links.map(({ to, label, icon: Icon }) => (
          <Link key={to} to={to} className="hover:bg-sidebar-accent flex items-center gap-2 rounded-md px-2 py-1.5 text-sm">
            <Icon className="size-4" />
            {label}
          </Link>
        ))}
      </nav>
      <div className="text-muted-foreground px-2 text-xs font-medium">{t.nav.allTasks}</div>
      <div className="flex min-h-0 flex-1 flex-col gap-0.5 overflow-y-auto">
        {tasks.slice(0, VISIBLE_TASKS).map((task) => {
          const running = runningTaskIds.includes(task.id)
          return (
            <button
              key={task.id}
              type="button"
              onClick={() => task.id !== currentTaskId && navigate(buildTaskRoute(task.id))}
              className={mergeClassNames(
                'hover:bg-sidebar-accent flex items-center gap-2 rounded-md px-2 py-1.5 text-left text-sm',
                task.id === currentTaskId && 'bg-sidebar-accent',
              )}
            >
              <MessageSquare className="size-4 shrink-0" />
              <span className="min-w-0 flex-1 truncate">{task.prompt}</span>
              {running && <Loader2 className="size-3.5 shrink-0 animate-spin" aria-label={t.task.running} />}
            </button>
          )
        })}
        {tasks.length > VISIBLE_TASKS && (
          <Link to="/library" className="text-muted-foreground hover:bg-sidebar-accent rounded-md px-2 py-1.5 text-sm">
            {t.common.more}
          </Link>
        )}
      </div>
      {/* The settings dialog, until the profile button of the full sidebar opens it. */}
      <div className="mt-auto flex flex-col">
        <SettingsLauncher />
      </div>
    </aside>
  )
}
