import { useRunningTaskIds } from '../../hooks/useRunningTaskIds'
import type { TaskListValue } from '../../hooks/useTaskList'
import { LeftSidebar } from './LeftSidebar'
import { sidebarTaskHandlers } from './task-handlers'

// The sidebar of the pages that list tasks through useTaskList.
export function TaskListSidebar({ taskList }: { taskList: TaskListValue }) {
  const runningTaskIds = useRunningTaskIds()
  return <LeftSidebar tasks={taskList.tasks} runningTaskIds={runningTaskIds} {...sidebarTaskHandlers(taskList)} />
}
