import { Loader2, PanelLeft, PanelRight, Pin } from 'lucide-react'
import type { KeyboardEvent, RefObject } from 'react'
import { Button } from '../../components/ui/button'
import { mergeClassNames } from '../../components/ui/merge-class-names'
import { useLanguage } from '../../i18n/LanguageProvider'
import type { AgentMessage } from '../../features/chat/agent'
import { displayTitle, runningToolText, titleInputWidth } from './running-tool-text'
import { useOwnTexts } from '../../i18n/own-texts'
import { ARIA_TEXTS } from '../../i18n/aria-texts'

export function RunningToolIndicator({ messages }: { messages: AgentMessage[] }) {
  const { t } = useLanguage()
  return (
    <div className="text-muted-foreground flex items-center gap-2 text-sm" data-testid="running-tool">
      <Loader2 className="size-4 animate-spin" style={{ color: '#d97706' }} />
      {runningToolText(messages) ?? t.task.thinking}
    </div>
  )
}

export function TaskHeader({
  taskId,
  prompt,
  isRunning,
  isAlwaysOnTop,
  onToggleAlwaysOnTop,
  onToggleLeft,
  isRightSidebarVisible,
  onToggleRight,
  editing,
  titleInputRef,
}: {
  taskId: string | undefined
  prompt: string
  isRunning: boolean
  isAlwaysOnTop: boolean
  onToggleAlwaysOnTop: () => void
  onToggleLeft: () => void
  isRightSidebarVisible: boolean
  onToggleRight: () => void
  titleInputRef: RefObject<HTMLInputElement | null>
  editing: {
    isEditingTitle: boolean
    editedTitle: string
    setEditedTitle: (text: string) => void
    handleTitleClick: () => void
    handleTitleSave: () => Promise<void>
    handleTitleKeyDown: (event: KeyboardEvent<HTMLInputElement>) => void
  }
}) {
  const { t } = useLanguage()
  const ariaTexts = useOwnTexts(ARIA_TEXTS)
  return (
    <header className="border-border flex h-12 shrink-0 items-center gap-2 border-b px-3">
      <Button
        variant="ghost"
        size="icon-sm"
        title={isAlwaysOnTop ? t.task.unpinWindow : t.task.pinWindow}
        aria-pressed={isAlwaysOnTop}
        onClick={onToggleAlwaysOnTop}
        className={mergeClassNames(isAlwaysOnTop && 'bg-accent text-primary')}
      >
        <Pin className={mergeClassNames(isAlwaysOnTop && 'fill-current')} />
      </Button>
      <Button variant="ghost" size="icon-sm" className="md:hidden" aria-label={t.nav.allTasks} onClick={onToggleLeft}>
        <PanelLeft />
      </Button>
      <div className="flex min-w-0 flex-1 items-center gap-2">
        {editing.isEditingTitle ? (
          <input
            ref={titleInputRef}
            value={editing.editedTitle}
            aria-label={ariaTexts.title}
            onChange={(event) => editing.setEditedTitle(event.target.value)}
            onKeyDown={editing.handleTitleKeyDown}
            onBlur={() => void editing.handleTitleSave()}
            style={{ width: `${titleInputWidth(editing.editedTitle.length)}ch` }}
            className="border-input bg-background rounded border px-2 py-0.5 text-sm font-medium"
          />
        ) : (
          <button type="button" title="Click to edit title" onClick={editing.handleTitleClick} className="truncate text-sm font-medium" data-testid="task-title">
            {displayTitle(prompt, taskId)}
          </button>
        )}
        {isRunning && <span className="size-2 shrink-0 animate-pulse rounded-full bg-emerald-500" aria-label={t.task.running} />}
      </div>
      <Button variant="ghost" size="icon-sm" title={isRightSidebarVisible ? 'Hide sidebar' : 'Show sidebar'} onClick={onToggleRight}>
        <PanelRight />
      </Button>
    </header>
  )
}
