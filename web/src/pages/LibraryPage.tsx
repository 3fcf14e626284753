import { Loader2, MessageSquare, Pin, Search, Star } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useNavigate } from 'react-router'
import { TaskListSidebar } from '../components/sidebar/TaskListSidebar'
import { TaskRowMenu } from '../components/sidebar/TaskRowMenu'
import { useRunningTaskIds } from '../hooks/useRunningTaskIds'
import { useTaskList } from '../hooks/useTaskList'
import { useLanguage } from '../i18n/LanguageProvider'
import { fillPlaceholders } from '../i18n/translate'
import { SidebarProvider } from '../layout/SidebarProvider'
import { parseTimestampMs } from '../services/db-time'
import { buildTaskRoute } from '../services/task-naming'
import type { TaskRecord } from '../storage/database'
import { relativeTime } from './library/relative-time'

function RenameInput({ task, onDone }: { task: TaskRecord; onDone: (title: string | null) => void }) {
  const [text, setText] = useState(task.prompt)
  const finished = useRef(false)
  const inputRef = useRef<HTMLInputElement>(null)
  // After the task menu that opened the edit has closed and let the focus go.
  useEffect(() => {
    const timer = setTimeout(() => inputRef.current?.focus(), 0)
    return () => clearTimeout(timer)
  }, [])
  const finish = (title: string | null) => {
    if (finished.current) return
    finished.current = true
    onDone(title)
  }
  return (
    <input
      ref={inputRef}
      value={text}
      aria-label={task.prompt}
      onChange={(event) => setText(event.target.value)}
      onClick={(event) => event.stopPropagation()}
      onKeyDown={(event) => {
        if (event.key === 'Enter') finish(text)
        if (event.key === 'Escape') finish(null)
      }}
      onBlur={() => finish(text)}
      className="border-input bg-background w-full rounded border px-2 py-1 text-sm"
    />
  )
}

function LibraryContent() {
  const { t } = useLanguage()
  const navigate = useNavigate()
  const taskList = useTaskList({ reloadAfterPin: false })
  const runningTaskIds = useRunningTaskIds()
  const [search, setSearch] = useState('')
  const [renaming, setRenaming] = useState<string | null>(null)
  const [now] = useState(() => Date.now())
  const needle = search.trim().toLowerCase()
  const shown = needle ? taskList.tasks.filter((task) => task.prompt.toLowerCase().includes(needle)) : taskList.tasks

  const timeText = (task: TaskRecord) => {
    const then = parseTimestampMs(task.updated_at) ?? parseTimestampMs(task.created_at)
    if (then === null) return ''
    const { key, count } = relativeTime(then, now)
    return fillPlaceholders(t.library[key], { count })
  }

  const endRename = (task: TaskRecord, title: string | null) => {
    setRenaming(null)
    if (title && title.trim()) void taskList.handleRenameTask(task.id, title.trim())
  }

  return (
    <div className="bg-sidebar flex h-screen w-full overflow-hidden">
      <TaskListSidebar taskList={taskList} />
      <main className="lumen-page-shell">
        <header className="lumen-page-header">
          <h1 className="lumen-page-title">{t.library.title}</h1>
        </header>
        <div className="lumen-page-body flex flex-col gap-4">
          <div className="lumen-search">
            <Search className="text-muted-foreground size-4" />
            <input
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              placeholder={t.library.searchPlaceholder}
              className="w-full bg-transparent text-sm outline-none"
            />
          </div>
          {taskList.isLoading ? (
            <div className="text-muted-foreground flex items-center gap-2 text-sm">
              <Loader2 className="size-4 animate-spin" />
              {t.library.loading}
            </div>
          ) : (
            <>
              <p className="text-muted-foreground text-xs">
                {fillPlaceholders(shown.length === 1 ? t.library.chatsCount : t.library.chatsCountPlural, { count: shown.length })}
              </p>
              {shown.length === 0 ? (
                <div className="lumen-empty flex flex-col items-center gap-1 py-12">
                  <p className="text-foreground font-medium">{needle ? t.library.noChatsFound : t.library.noChatsYet}</p>
                  <p className="text-muted-foreground text-sm">{needle ? t.library.adjustSearch : t.library.startNewTask}</p>
                </div>
              ) : (
                <ul className="flex flex-col gap-1" aria-label={t.library.title}>
                  {shown.map((task) => (
                    <li
                      key={task.id}
                      onClick={() => renaming !== task.id && navigate(buildTaskRoute(task.id))}
                      className="hover:bg-muted group flex cursor-pointer items-center gap-3 rounded-lg px-3 py-2"
                    >
                      <MessageSquare className="text-muted-foreground size-4 shrink-0" />
                      <div className="min-w-0 flex-1">
                        {renaming === task.id ? (
                          <RenameInput task={task} onDone={(title) => endRename(task, title)} />
                        ) : (
                          <div className="flex items-center gap-1.5">
                            <span className="text-foreground truncate text-sm">{task.prompt || t.library.untitled}</span>
                            {task.pinned && <Pin className="text-muted-foreground size-3.5 shrink-0" aria-label={t.common.pin} />}
                            {task.favorite && <Star className="size-3.5 shrink-0 fill-amber-400 text-amber-400" aria-label={t.common.favorite} />}
                          </div>
                        )}
                        <div className="text-muted-foreground text-xs">
                          {t.library.lastMessage} {timeText(task)}
                        </div>
                      </div>
                      {runningTaskIds.includes(task.id) && <Loader2 className="size-4 animate-spin" />}
                      <TaskRowMenu
                        task={task}
                        onRename={() => setRenaming(task.id)}
                        onTogglePinned={() => void taskList.handleTogglePinned(task.id, !task.pinned)}
                        onToggleFavorite={() => void taskList.handleToggleFavorite(task.id, !task.favorite)}
                        onDelete={() => void taskList.handleDeleteTask(task.id)}
                      />
                    </li>
                  ))}
                </ul>
              )}
            </>
          )}
        </div>
      </main>
    </div>
  )
}

export function LibraryPage() {
  return (
    <SidebarProvider>
      <LibraryContent />
    </SidebarProvider>
  )
}
