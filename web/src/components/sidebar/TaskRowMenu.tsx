import { MoreHorizontal, Pencil, Pin, PinOff, Star, StarOff, Trash2 } from 'lucide-react'
import { useLanguage } from '../../i18n/LanguageProvider'
import type { TaskRecord } from '../../storage/database'
import { Button } from '../ui/button'
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuSeparator, DropdownMenuTrigger } from '../ui/dropdown-menu'

// The per-task menu; a click on it never opens the task.
export function TaskRowMenu({
  task,
  onRename,
  onTogglePinned,
  onToggleFavorite,
  onDelete,
  variant = 'compact',
  triggerClassName,
}: {
  triggerClassName?: string
  task: TaskRecord
  // The expanded sidebar uses its own, shorter entry texts.
  variant?: 'expanded' | 'compact'
  onRename?: () => void
  onTogglePinned?: () => void
  onToggleFavorite?: () => void
  onDelete?: () => void
}) {
  const { t } = useLanguage()
  const expanded = variant === 'expanded'
  return (
    <DropdownMenu>
      <DropdownMenuTrigger asChild>
        <Button variant="ghost" size="icon-sm" className={triggerClassName} aria-label={t.common.more} onClick={(event) => event.stopPropagation()}>
          <MoreHorizontal />
        </Button>
      </DropdownMenuTrigger>
      {/* Focus stays where the chosen entry put it (the rename field). */}
      <DropdownMenuContent align="end" onClick={(event) => event.stopPropagation()} onCloseAutoFocus={(event) => event.preventDefault()}>
        <DropdownMenuItem onSelect={() => onRename?.()}>
          <Pencil />
          {expanded ? t.sidebar.taskMenu.rename : t.common.renameTitle}
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={() => onTogglePinned?.()}>
          {task.pinned ? <PinOff /> : <Pin />}
          {expanded ? (task.pinned ? t.sidebar.taskMenu.unpin : t.sidebar.taskMenu.pin) : task.pinned ? t.common.unpin : t.common.pin}
        </DropdownMenuItem>
        <DropdownMenuItem onSelect={() => onToggleFavorite?.()}>
          {task.favorite ? <StarOff /> : <Star />}
          {task.favorite ? t.common.unfavorite : t.common.favorite}
        </DropdownMenuItem>
        <DropdownMenuSeparator />
        <DropdownMenuItem variant="destructive" onSelect={() => onDelete?.()}>
          <Trash2 />
          {t.common.delete}
        </DropdownMenuItem>
      </DropdownMenuContent>
    </DropdownMenu>
  )
}
