import { useEffect, useState } from 'react'
import { listBackgroundTasks, subscribeBackgroundTasks, type BackgroundTask } from '../services/background-tasks'

const runningIds = (tasks: BackgroundTask[]) => tasks.filter((task) => task.isRunning).map((task) => task.taskId)

export function useRunningTaskIds(): string[] {
  const [ids, setIds] = useState(() => runningIds(listBackgroundTasks()))
  useEffect(() => subscribeBackgroundTasks((tasks) => setIds(runningIds(tasks))), [])
  return ids
}
