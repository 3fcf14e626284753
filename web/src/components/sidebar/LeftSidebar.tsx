import { BookOpen, Database, History, PanelLeftClose, Pin, Plus, Sparkles, User } from 'lucide-react'
import { useState, type ReactNode } from 'react'
import { Link, useNavigate } from 'react-router'
import { useLanguage } from '../../i18n/LanguageProvider'
import { useAlwaysOnTop } from '../../layout/useAlwaysOnTop'
import { useSidebar } from '../../layout/SidebarProvider'
import { useSignedInUser } from '../../services/account-session/account-context'
import { useAppName } from '../../i18n/useAppName'
import type { TaskRecord } from '../../storage/database'
import { requestSettingsDialog } from '../../services/open-settings'
import { AppLogo } from '../../layout/AppLogo'
import { Button } from '../ui/button'
import { mergeClassNames } from '../ui/merge-class-names'
import { Tooltip, TooltipContent, TooltipProvider, TooltipTrigger } from '../ui/tooltip'
import { DeleteTaskDialog, RenameTaskDialog } from './TaskDialogs'
import { TaskList } from './TaskList'

export interface LeftSidebarProps {
  tasks: TaskRecord[]
  currentTaskId?: string
  onDeleteTask?: (taskId: string) => void | Promise<unknown>
  onToggleFavorite?: (taskId: string, favorite: boolean) => void
  onTogglePinned?: (taskId: string, pinned: boolean) => void
  onRenameTask?: (taskId: string, title: string) => void
  runningTaskIds?: string[]
}

interface SidebarBodyProps {
  tasks: TaskRecord[]
  currentTaskId?: string
  runningTaskIds: string[]
  onRename: (task: TaskRecord) => void
  onDelete: (task: TaskRecord) => void
  onTogglePinned?: (taskId: string, pinned: boolean) => void
  onToggleFavorite?: (taskId: string, favorite: boolean) => void
}

// The navigation column of the work pages: page links, the recent tasks
// with their menus, and the profile button. Task data comes from the page.
export function LeftSidebar({
  tasks,
  currentTaskId,
  onDeleteTask,
  onToggleFavorite,
  onTogglePinned,
  onRenameTask,
  runningTaskIds = [],
}: LeftSidebarProps) {
  const { leftOpen } = useSidebar()
  const navigate = useNavigate()
  const [deleting, setDeleting] = useState<TaskRecord | null>(null)
  const [renaming, setRenaming] = useState<TaskRecord | null>(null)
  const body: SidebarBodyProps = {
    tasks,
    currentTaskId,
    runningTaskIds,
    onRename: setRenaming,
    onDelete: setDeleting,
    onTogglePinned,
    onToggleFavorite,
  }
  return (
    <TooltipProvider delayDuration={0}>
      {leftOpen ? <ExpandedSidebar {...body} /> : <CollapsedSidebar {...body} />}
      <RenameTaskDialog
        task={renaming}
        onClose={() => setRenaming(null)}
        onConfirm={(task, title) => {
          onRenameTask?.(task.id, title)
          setRenaming(null)
        }}
      />
      <DeleteTaskDialog
        task={deleting}
        onClose={() => setDeleting(null)}
        onConfirm={async (task) => {
          setDeleting(null)
          // Home reads the list when it opens: only once the task is gone.
          await onDeleteTask?.(task.id)
          if (task.id === currentTaskId) navigate('/')
        }}
      />
    </TooltipProvider>
  )
}

function usePageLinks() {
  const { t } = useLanguage()
  return [
    { to: '/', label: t.nav.newTask, icon: Plus },
    { to: '/knowledge', label: t.nav.knowledgeBase, icon: BookOpen },
    { to: '/skills', label: t.nav.skills, icon: Sparkles },
    { to: '/data-engine', label: t.nav.dataEngine, icon: Database },
  ]
}

function Tip({ label, children }: { label: string; children: ReactNode }) {
  return (
    <Tooltip>
      <TooltipTrigger asChild>{children}</TooltipTrigger>
      <TooltipContent side="right">{label}</TooltipContent>
    </Tooltip>
  )
}

function ProfileAvatar() {
  const user = useSignedInUser()
  const avatar = typeof user?.avatar === 'string' ? user.avatar : ''
  return avatar ? (
    <img src={avatar} alt="" className="size-7 shrink-0 rounded-full object-cover" />
  ) : (
    <span className="bg-sidebar-accent flex size-7 shrink-0 items-center justify-center rounded-full">
      <User className="size-4" />
    </span>
  )
}

function ExpandedSidebar(props: SidebarBodyProps) {
  const { t } = useLanguage()
  const { appName } = useAppName()
  const { setLeftOpen } = useSidebar()
  const { isAlwaysOnTop, toggleAlwaysOnTop } = useAlwaysOnTop()
  const user = useSignedInUser()
  const nickname = typeof user?.nickname === 'string' && user.nickname ? user.nickname : 'Guest User'
  const pinLabel = isAlwaysOnTop ? t.sidebar.window.unpinWindow : t.sidebar.window.pinWindow
  return (
    <aside data-sidebar="expanded" className="bg-sidebar text-sidebar-foreground flex w-72 shrink-0 flex-col gap-4 px-3 py-4">
      <div className="flex items-center gap-3 px-2">
        <AppLogo alt={t.sidebar.logo.alt} />
        <span className="min-w-0 flex-1 truncate text-base font-semibold">{appName}</span>
        <Tip label={pinLabel}>
          <Button variant="ghost" size="icon-sm" aria-label={pinLabel} aria-pressed={isAlwaysOnTop} onClick={() => void toggleAlwaysOnTop()}>
            <Pin className={mergeClassNames(isAlwaysOnTop && 'fill-current')} />
          </Button>
        </Tip>
        <Button variant="ghost" size="icon-sm" aria-label={t.sidebar.collapse} onClick={() => setLeftOpen(false)}>
          <PanelLeftClose />
        </Button>
      </div>
      <nav className="flex flex-col gap-0.5">
        {usePageLinks().map(({ to, label, icon: Icon }) => (
          <Link key={to} to={to} className="hover:bg-sidebar-accent flex items-center gap-2 rounded-md px-2 py-1.5 text-sm">
            <Icon className="size-4" />
            {label}
          </Link>
        ))}
      </nav>
      <div className="text-muted-foreground px-2 text-xs font-medium">{t.nav.allTasks}</div>
      <div className="min-h-0 flex-1 overflow-y-auto">
        <TaskList variant="expanded" {...props} />
      </div>
      <button
        type="button"
        onClick={() => requestSettingsDialog('account')}
        className="hover:bg-sidebar-accent mt-auto flex items-center gap-2 rounded-md px-2 py-2 text-left text-sm"
      >
        <ProfileAvatar />
        {/* The button opens the settings; its name says so to assistive tools. */}
        <span className="sr-only">{t.nav.settings}</span>
        <span className="min-w-0 flex-1 truncate">{nickname}</span>
      </button>
    </aside>
  )
}

function CollapsedSidebar(props: SidebarBodyProps) {
  const { t } = useLanguage()
  const { setLeftOpen } = useSidebar()
  const [popupOpen, setPopupOpen] = useState(false)
  return (
    <aside data-sidebar="collapsed" className="bg-sidebar text-sidebar-foreground flex w-14 shrink-0 flex-col items-center gap-2 py-4">
      <button type="button" aria-label={t.sidebar.expand} onClick={() => setLeftOpen(true)} className="mb-2 rounded-xl">
        <AppLogo alt={t.sidebar.logo.alt} />
      </button>
      {usePageLinks().map(({ to, label, icon: Icon }) => (
        <Tip key={to} label={label}>
          <Link to={to} aria-label={label} className="hover:bg-sidebar-accent flex size-9 items-center justify-center rounded-md">
            <Icon className="size-4" />
          </Link>
        </Tip>
      ))}
      <div className="relative" onMouseEnter={() => setPopupOpen(true)} onMouseLeave={() => setPopupOpen(false)}>
        <button
          type="button"
          aria-label={t.nav.allTasks}
          aria-expanded={popupOpen}
          onFocus={() => setPopupOpen(true)}
          className={mergeClassNames('hover:bg-sidebar-accent flex size-9 items-center justify-center rounded-md', props.currentTaskId && 'bg-sidebar-accent')}
        >
          <History className="size-4" />
        </button>
        {popupOpen && (
          <div
            role="dialog"
            aria-label={t.nav.allTasks}
            className="bg-popover text-popover-foreground absolute top-0 left-full z-40 ml-2 flex max-h-[70vh] w-80 flex-col rounded-lg border p-2 shadow-lg"
          >
            <div className="text-muted-foreground px-2 py-1 text-xs font-medium">{t.nav.allTasks}</div>
            <div className="min-h-0 overflow-y-auto">
              <TaskList variant="collapsed" {...props} />
            </div>
          </div>
        )}
      </div>
      <div className="mt-auto">
        <Tip label={t.nav.settings}>
          <button type="button" aria-label={t.nav.settings} onClick={() => requestSettingsDialog('account')} className="rounded-full">
            <ProfileAvatar />
          </button>
        </Tip>
      </div>
    </aside>
  )
}
