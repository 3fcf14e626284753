import { useCallback, useEffect, useState } from 'react'
import { removeTaskUploads } from '../storage/uploads'
import { deleteTask, listTasks, updateTask, type TaskRecord } from '../storage/database'

export interface TaskListValue {
  tasks: TaskRecord[]
  isLoading: boolean
  setTasks: (change: (tasks: TaskRecord[]) => TaskRecord[]) => void
  reload: () => Promise<void>
  handleDeleteTask: (taskId: string) => Promise<void>
  handleToggleFavorite: (taskId: string, favorite: boolean) => Promise<void>
  handleTogglePinned: (taskId: string, pinned: boolean) => Promise<void>
  handleRenameTask: (taskId: string, prompt: string) => Promise<void>
}

const patch = (tasks: TaskRecord[], updated: TaskRecord | null, taskId: string, fields: Partial<TaskRecord>) =>
  tasks.map((task) => (task.id === taskId ? (updated ?? { ...task, ...fields }) : task))

// A page's own copy of the task list, read on opening and patched after
// each change. Failures are logged and leave the list as it was.
export function useTaskList(options: { reloadAfterPin: boolean; logTag?: string }): TaskListValue {
  const [tasks, setTaskState] = useState<TaskRecord[]>([])
  const [isLoading, setIsLoading] = useState(true)
  const { reloadAfterPin, logTag } = options
  const updateFailed = logTag ? `${logTag} Failed to update task:` : 'Failed to update task:'

  const reload = useCallback(
    () =>
      listTasks().then(
        (list) => {
          setTaskState(list)
          setIsLoading(false)
        },
        (error: unknown) => {
          console.error('Failed to load tasks:', error)
          setIsLoading(false)
        },
      ),
    [],
  )

  useEffect(() => {
    let current = true
    listTasks().then(
      (list) => current && (setTaskState(list), setIsLoading(false)),
      (error: unknown) => {
        console.error('Failed to load tasks:', error)
        if (current) setIsLoading(false)
      },
    )
    return () => {
      current = false
    }
  }, [])

  const setTasks = useCallback((change: (tasks: TaskRecord[]) => TaskRecord[]) => setTaskState(change), [])

  const handleDeleteTask = useCallback(async (taskId: string) => {
    try {
      await removeTaskUploads(taskId)
      await deleteTask(taskId)
      setTaskState((current) => current.filter((task) => task.id !== taskId))
    } catch (error) {
      console.error('Failed to delete task:', error)
    }
  }, [])

  const handleToggleFavorite = useCallback(
    async (taskId: string, favorite: boolean) => {
      try {
        const updated = await updateTask(taskId, { favorite })
        setTaskState((current) => patch(current, updated, taskId, { favorite }))
      } catch (error) {
        console.error(updateFailed, error)
      }
    },
    [updateFailed],
  )

  const handleTogglePinned = useCallback(
    async (taskId: string, pinned: boolean) => {
      try {
        const updated = await updateTask(taskId, { pinned })
        if (reloadAfterPin) await reload()
        else setTaskState((current) => patch(current, updated, taskId, { pinned }))
      } catch (error) {
        console.error(updateFailed, error)
      }
    },
    [reload, reloadAfterPin, updateFailed],
  )

  const handleRenameTask = useCallback(
    async (taskId: string, prompt: string) => {
      try {
        const updated = await updateTask(taskId, { prompt })
        setTaskState((current) => patch(current, updated, taskId, { prompt }))
      } catch (error) {
        console.error(updateFailed, error)
      }
    },
    [updateFailed],
  )

  return { tasks, isLoading, setTasks, reload, handleDeleteTask, handleToggleFavorite, handleTogglePinned, handleRenameTask }
}
