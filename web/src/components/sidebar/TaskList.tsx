import { AppWindow, FileText, Globe, Loader2, MessageSquare, Palette, Pin, Star } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { Link, useNavigate } from 'react-router'
import { useLanguage } from '../../i18n/LanguageProvider'
import { buildTaskRoute } from '../../services/task-naming'
import type { TaskRecord } from '../../storage/database'
import { mergeClassNames } from '../ui/merge-class-names'
import { taskIconKind, type TaskIconKind } from './task-icon'
import { TaskRowMenu } from './TaskRowMenu'

export const VISIBLE_TASKS = 10
const OPENING_MARK_MS = 100

const ICONS: Record<TaskIconKind, typeof Globe> = {
  website: Globe,
  app: AppWindow,
  design: Palette,
  document: FileText,
  chat: MessageSquare,
}

export interface TaskListProps {
  variant: 'expanded' | 'collapsed'
  tasks: TaskRecord[]
  currentTaskId?: string
  runningTaskIds: string[]
  onRename: (task: TaskRecord) => void
  onDelete: (task: TaskRecord) => void
  onTogglePinned?: (taskId: string, pinned: boolean) => void
  onToggleFavorite?: (taskId: string, favorite: boolean) => void
}

export function TaskList({ variant, tasks, currentTaskId, runningTaskIds, onRename, onDelete, onTogglePinned, onToggleFavorite }: TaskListProps) {
  const { t } = useLanguage()
  const navigate = useNavigate()
  const [openingId, setOpeningId] = useState<string | null>(null)
  const timers = useRef<number[]>([])

  useEffect(
    () => () => {
      for (const timer of timers.current) {
        cancelAnimationFrame(timer)
        clearTimeout(timer)
      }
    },
    [],
  )

  const open = (task: TaskRecord) => {
    if (task.id === currentTaskId || openingId) return
    setOpeningId(task.id)
    // One frame for the spinner to show before the task page takes over.
    timers.current.push(
      requestAnimationFrame(() => {
        navigate(buildTaskRoute(task.id))
        timers.current.push(window.setTimeout(() => setOpeningId(null), OPENING_MARK_MS))
      }),
    )
  }

  // Both the expanded list and the collapsed popup say so when there is nothing.
  if (!tasks.length) {
    return <p className="text-muted-foreground px-2 py-3 text-sm">{t.nav.noTasksYet}</p>
  }

  return (
    <ul className="flex flex-col gap-0.5" aria-label={t.nav.allTasks}>
      {tasks.slice(0, VISIBLE_TASKS).map((task) => {
        const opening = openingId === task.id
        const running = runningTaskIds.includes(task.id)
        const Icon = ICONS[taskIconKind(task.prompt)]
        return (
          <li key={task.id}>
            <div
              role="button"
              tabIndex={0}
              data-task-id={task.id}
              data-running={running || undefined}
              onClick={() => open(task)}
              onKeyDown={(event) => {
                if (event.target === event.currentTarget && (event.key === 'Enter' || event.key === ' ')) {
                  event.preventDefault()
                  open(task)
                }
              }}
              className={mergeClassNames(
                'group hover:bg-sidebar-accent flex h-9 cursor-pointer items-center gap-2 rounded-md px-2 text-left text-sm outline-none focus-visible:ring-2',
                (task.id === currentTaskId || opening) && 'bg-sidebar-accent',
                opening && 'opacity-70',
              )}
            >
              <span className="relative flex size-4 shrink-0 items-center justify-center">
                {opening ? <Loader2 className="size-4 animate-spin" /> : <Icon className="size-4" />}
                {running && !opening && (
                  <span data-slot="running-dot" className="absolute -top-0.5 -right-0.5 size-2 animate-pulse rounded-full bg-green-500" />
                )}
              </span>
              <span className="min-w-0 flex-1 truncate">{task.prompt}</span>
              {task.pinned && <Pin className="text-muted-foreground size-3 shrink-0" aria-label={t.common.pin} />}
              {task.favorite && <Star className="size-3 shrink-0 fill-yellow-400 text-yellow-400" aria-label={t.common.favorite} />}
              {running ? (
                <Loader2 className="text-muted-foreground size-3.5 shrink-0 animate-spin" aria-label={t.task.running} />
              ) : (
                <span onClick={(event) => event.stopPropagation()} onKeyDown={(event) => event.stopPropagation()}>
                  <TaskRowMenu
                    task={task}
                    variant={variant === 'expanded' ? 'expanded' : 'compact'}
                    triggerClassName="size-6 opacity-0 group-hover:opacity-100 focus-visible:opacity-100 data-[state=open]:opacity-100"
                    onRename={() => onRename(task)}
                    onTogglePinned={() => onTogglePinned?.(task.id, !task.pinned)}
                    onToggleFavorite={() => onToggleFavorite?.(task.id, !task.favorite)}
                    onDelete={() => onDelete(task)}
                  />
                </span>
              )}
            </div>
          </li>
        )
      })}
      {tasks.length > VISIBLE_TASKS && (
        <li>
          <Link to="/library" className="text-muted-foreground hover:bg-sidebar-accent block rounded-md px-2 py-1.5 text-sm">
            {t.common.more}
          </Link>
        </li>
      )}
    </ul>
  )
}
