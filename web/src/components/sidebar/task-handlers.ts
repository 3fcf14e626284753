import type { LeftSidebarProps } from './LeftSidebar'

// What a page's task store offers the sidebar's row menus.
export interface TaskActions {
  handleDeleteTask: (taskId: string) => Promise<unknown> | void
  handleToggleFavorite: (taskId: string, favorite: boolean) => Promise<unknown> | void
  handleTogglePinned: (taskId: string, pinned: boolean) => Promise<unknown> | void
  handleRenameTask: (taskId: string, title: string) => Promise<unknown> | void
}

// Every page hands the row menus the same four actions, so each menu entry
// acts on every page.
export function sidebarTaskHandlers(actions: TaskActions): Pick<LeftSidebarProps, 'onDeleteTask' | 'onToggleFavorite' | 'onTogglePinned' | 'onRenameTask'> {
  return {
    onDeleteTask: (id) => actions.handleDeleteTask(id),
    onToggleFavorite: (id, favorite) => void actions.handleToggleFavorite(id, favorite),
    onTogglePinned: (id, pinned) => void actions.handleTogglePinned(id, pinned),
    onRenameTask: (id, title) => void actions.handleRenameTask(id, title),
  }
}
