// Agent runs that go on while the user looks at another page: their abort
// handles, and which of them are still running, for the pages that list
// tasks. Lives as long as the page; nothing is stored.

export interface BackgroundTask {
  taskId: string
  sessionId: string
  abortController: AbortController
  isRunning: boolean
  prompt: string
  startedAt: number
}

export type BackgroundTaskListener = (tasks: BackgroundTask[]) => void

const REMOVE_AFTER_FINISH_MS = 1000

const tasks = new Map<string, BackgroundTask>()
const listeners = new Set<BackgroundTaskListener>()

function notify(): void {
  const current = listBackgroundTasks()
  // A listener that unsubscribes during the call does not affect the others.
  for (const listener of [...listeners]) listener(current)
}

export function addBackgroundTask(entry: Omit<BackgroundTask, 'startedAt'> & { startedAt?: number }): void {
  // A Map keeps the place of a replaced key.
  tasks.set(entry.taskId, { ...entry, startedAt: Date.now() })
  console.log('[BackgroundTasks] Added task:', entry.taskId)
  notify()
}

export function removeBackgroundTask(taskId: string): void {
  tasks.delete(taskId)
  console.log('[BackgroundTasks] Removed task:', taskId)
  notify()
}

export function getBackgroundTask(taskId: string): BackgroundTask | undefined {
  return tasks.get(taskId)
}

export function listBackgroundTasks(): BackgroundTask[] {
  return [...tasks.values()]
}

export function setBackgroundTaskRunning(taskId: string, running: boolean): void {
  const entry = tasks.get(taskId)
  if (!entry) return
  entry.isRunning = running
  notify()
  if (running) return
  setTimeout(() => {
    // Only the entry that was marked goes; a task added again since stays.
    if (tasks.get(taskId) === entry) removeBackgroundTask(taskId)
  }, REMOVE_AFTER_FINISH_MS)
}

// A run that ends on its own, done event or not, is no longer running in the
// background; an entry that belongs to a later run of the task stays.
export function endBackgroundRun(taskId: string, controller: AbortController): void {
  const entry = tasks.get(taskId)
  if (entry?.isRunning && entry.abortController === controller) setBackgroundTaskRunning(taskId, false)
}

export function subscribeBackgroundTasks(listener: BackgroundTaskListener): () => void {
  listeners.add(listener)
  listener(listBackgroundTasks())
  return () => {
    listeners.delete(listener)
  }
}

export function resetBackgroundTasksForTesting(): void {
  tasks.clear()
  listeners.clear()
}
