import { useCallback, useRef, useState, type KeyboardEvent } from 'react'
import { listTasks, updateTask, type TaskRecord } from '../../storage/database'

export function useTitleEditing(
  taskId: string | undefined,
  task: TaskRecord | null,
  initialPrompt: string | undefined,
  setTask: (task: TaskRecord) => void,
  setAllTasks: (tasks: TaskRecord[]) => void,
) {
  const [isEditingTitle, setIsEditingTitle] = useState(false)
  const [editedTitle, setEditedTitle] = useState('')
  const titleInputRef = useRef<HTMLInputElement>(null)
  const saving = useRef(false)

  const handleTitleClick = useCallback(() => {
    setEditedTitle(task?.prompt || initialPrompt || '')
    setIsEditingTitle(true)
    requestAnimationFrame(() => {
      titleInputRef.current?.focus()
      titleInputRef.current?.select()
    })
  }, [task, initialPrompt])

  const handleTitleSave = useCallback(async () => {
    if (saving.current) return
    saving.current = true
    try {
      const title = editedTitle.trim()
      const shown = task?.prompt || initialPrompt || ''
      if (!taskId || !title || title === shown) return
      const updated = await updateTask(taskId, { prompt: title })
      if (updated) {
        setTask(updated)
        setAllTasks(await listTasks())
      }
    } catch (error) {
      console.error('Failed to update task title:', error)
    } finally {
      saving.current = false
      setIsEditingTitle(false)
    }
  }, [editedTitle, task, initialPrompt, taskId, setTask, setAllTasks])

  const handleTitleKeyDown = useCallback(
    (event: KeyboardEvent<HTMLInputElement>) => {
      if (event.key === 'Enter') {
        event.preventDefault()
        void handleTitleSave()
      } else if (event.key === 'Escape') {
        saving.current = true
        setIsEditingTitle(false)
        requestAnimationFrame(() => {
          saving.current = false
        })
      }
    },
    [handleTitleSave],
  )

  return { isEditingTitle, editedTitle, setEditedTitle, titleInputRef, handleTitleClick, handleTitleSave, handleTitleKeyDown }
}
