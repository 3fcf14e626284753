import { useEffect, useRef, useState } from 'react'
import { addBackgroundTask, listBackgroundTasks, subscribeBackgroundTasks, type BackgroundTask } from '../../../services/background-tasks'

export interface BackgroundTaskInput {
  taskId: string | null
  isRunning: boolean
  initialPrompt: string
  abortController: AbortController | null
  sessionId: string | null
}

// Hands a run still going to the background registry when the page goes
// away, so its stream keeps being read and stored.
export function useBackgroundTasks(input: BackgroundTaskInput): { backgroundTasks: BackgroundTask[]; runningCount: number } {
  const latest = useRef(input)
  useEffect(() => {
    latest.current = input
  })
  const [backgroundTasks, setBackgroundTasks] = useState<BackgroundTask[]>(() => listBackgroundTasks())

  useEffect(() => subscribeBackgroundTasks(setBackgroundTasks), [])

  useEffect(
    () => () => {
      const { taskId, isRunning, initialPrompt, abortController, sessionId } = latest.current
      if (!abortController || !taskId || !isRunning) return
      addBackgroundTask({ taskId, sessionId: sessionId ?? '', abortController, isRunning: true, prompt: initialPrompt || '' })
    },
    [],
  )

  return { backgroundTasks, runningCount: backgroundTasks.filter((task) => task.isRunning).length }
}
