import { useCallback, useEffect, useRef, useState } from 'react'
import { flushSync } from 'react-dom'
import { useNavigate } from 'react-router'
import type { MessageAttachment, ModelSelection, TaskSessionInfo } from '../../features/chat/agent'
import { removeTaskUploads } from '../../storage/uploads'
import { deleteTask, listTasks, updateTask, type TaskRecord } from '../../storage/database'

export interface TaskDataOptions {
  taskId: string | undefined
  initialPrompt: string | undefined
  initialSessionId: string | undefined
  initialTaskIndex: number | undefined
  initialAttachments: MessageAttachment[] | undefined
  initialGenTextModel: ModelSelection | undefined
  loadTask: (taskId: string) => Promise<TaskRecord | null>
  loadMessages: (taskId: string, onShown?: () => void) => Promise<void>
  runAgent: (prompt: string, taskId?: string, session?: TaskSessionInfo, attachments?: MessageAttachment[], genText?: ModelSelection) => Promise<string>
}

export function placeholderTask(taskId: string, prompt: string, sessionId: string | undefined, taskIndex: number | undefined): TaskRecord {
  const now = new Date().toISOString()
  return {
    id: taskId,
    session_id: sessionId ?? '',
    task_index: taskIndex ?? 1,
    prompt,
    status: 'running',
    favorite: false,
    pinned: false,
    cost: 0,
    duration: 0,
    created_at: now,
    updated_at: now,
  }
}

const withHead = (list: TaskRecord[], task: TaskRecord) => (list.some((entry) => entry.id === task.id) ? list : [task, ...list])

export function useTaskData(options: TaskDataOptions) {
  const navigate = useNavigate()
  const [task, setTask] = useState<TaskRecord | null>(null)
  const [allTasks, setAllTasks] = useState<TaskRecord[]>([])
  const [isLoading, setIsLoading] = useState(true)
  const [hasStarted, setHasStarted] = useState(false)
  // The task whose opening is under way. Another task opened meanwhile
  // (from the sidebar, while the first one still plans) opens at once.
  const initialising = useRef<string | null>(null)
  const startedFor = useRef(new Set<string>())
  const latest = useRef(options)
  useEffect(() => {
    latest.current = options
  })
  const { taskId } = options

  useEffect(() => {
    const current = latest.current
    if (!taskId || initialising.current === taskId) return
    initialising.current = taskId
    const stillShown = () => latest.current.taskId === taskId
    const open = async () => {
      setIsLoading(true)
      try {
        const row = await current.loadTask(taskId)
        if (!stillShown()) return
        if (row) {
          setTask(row)
          setAllTasks((list) => withHead(list, row))
          // The messages and the end of loading go into one render: drawn
          // apart, the page renders the whole list twice.
          await current.loadMessages(taskId, () => {
            if (!stillShown()) return
            flushSync(() => {
              setHasStarted(true)
              setIsLoading(false)
            })
          })
          setHasStarted(true)
          setIsLoading(false)
          return
        }
        if (current.initialPrompt && !startedFor.current.has(taskId)) {
          startedFor.current.add(taskId)
          setHasStarted(true)
          setIsLoading(false)
          setAllTasks((list) => withHead(list, placeholderTask(taskId, current.initialPrompt!, current.initialSessionId, current.initialTaskIndex)))
          const session = current.initialSessionId ? { sessionId: current.initialSessionId, taskIndex: current.initialTaskIndex ?? 1 } : undefined
          await current.runAgent(current.initialPrompt, taskId, session, current.initialAttachments, current.initialGenTextModel)
          // Opening the task again would take the session back from the
          // task the user has moved on to.
          if (!stillShown()) return
          const started = await current.loadTask(taskId)
          if (stillShown()) setTask(started)
          return
        }
        setIsLoading(false)
      } catch (error) {
        console.error('[TaskDetail] Failed to open task:', error)
        setIsLoading(false)
      } finally {
        if (initialising.current === taskId) initialising.current = null
      }
    }
    void open()
  }, [taskId])

  // The list follows the task; a placeholder the database does not have yet
  // stays at the head.
  useEffect(() => {
    let current = true
    listTasks().then(
      (list) => {
        if (!current) return
        setAllTasks((previous) => {
          const held = taskId ? previous.find((entry) => entry.id === taskId) : undefined
          return held && !list.some((entry) => entry.id === taskId) ? [held, ...list] : list
        })
      },
      (error: unknown) => console.error('Failed to load tasks:', error),
    )
    return () => {
      current = false
    }
  }, [task, taskId])

  const reloadTasks = useCallback(async () => {
    try {
      setAllTasks(await listTasks())
    } catch (error) {
      console.error('Failed to load tasks:', error)
    }
  }, [])

  const handleDeleteTask = useCallback(
    async (id: string) => {
      try {
        await removeTaskUploads(id)
        await deleteTask(id)
        setAllTasks((list) => list.filter((entry) => entry.id !== id))
        if (id === taskId) navigate('/')
      } catch (error) {
        console.error('Failed to delete task:', error)
      }
    },
    [navigate, taskId],
  )

  const handleToggleFavorite = useCallback(async (id: string, favorite: boolean) => {
    try {
      await updateTask(id, { favorite })
      setAllTasks((list) => list.map((entry) => (entry.id === id ? { ...entry, favorite } : entry)))
    } catch (error) {
      console.error('Failed to update task:', error)
    }
  }, [])

  const handleTogglePinned = useCallback(
    async (id: string, pinned: boolean) => {
      try {
        await updateTask(id, { pinned })
        await reloadTasks()
      } catch (error) {
        console.error('Failed to update task:', error)
      }
    },
    [reloadTasks],
  )

  const handleRenameTask = useCallback(
    async (id: string, prompt: string) => {
      try {
        await updateTask(id, { prompt })
        setAllTasks((list) => list.map((entry) => (entry.id === id ? { ...entry, prompt } : entry)))
        if (id === taskId) setTask((current) => (current ? { ...current, prompt } : current))
      } catch (error) {
        console.error('Failed to update task:', error)
      }
    },
    [taskId],
  )

  return { task, setTask, allTasks, setAllTasks, isLoading: taskId ? isLoading : false, hasStarted, reloadTasks, handleDeleteTask, handleToggleFavorite, handleTogglePinned, handleRenameTask }
}
