import { Check, ChevronDown, ChevronRight } from 'lucide-react'
import { useLanguage } from '../../../../i18n/LanguageProvider'
import { fillPlaceholders } from '../../../../i18n/translate'
import type { AgentMessage } from '../../agent'
import { MarkdownMessage } from '../../../../components/markdown/MarkdownMessage'
import { useRowState } from '../../../../components/ui/virtual-list'
import type { ToolCall } from './display-items'
import { ToolMessage } from './ToolMessage'

export function ProcessGroup({
  title,
  summaryMessage,
  tools,
  isCompleted,
  isRunning,
}: {
  title: string
  summaryMessage: AgentMessage | undefined
  tools: ToolCall[]
  isCompleted: boolean
  isRunning: boolean
}) {
  const { t } = useLanguage()
  const openByItself = !isCompleted || isRunning
  // The user's choice holds until the group's own state changes (it
  // collapses by itself once completed while nothing runs), also while the
  // group is scrolled out of the drawn rows.
  const [toggled, setToggled] = useRowState<{ expanded: boolean; whenOpen: boolean } | null>('steps', null)
  const expanded = toggled && toggled.whenOpen === openByItself ? toggled.expanded : openByItself
  const summary = typeof summaryMessage?.content === 'string' ? summaryMessage.content : ''
  return (
    <div className="flex flex-col gap-2" data-testid="step-group" data-completed={isCompleted}>
      {summary && (
        <div className="flex items-start gap-2 text-sm font-medium">
          {isCompleted ? <Check className="mt-0.5 size-4 shrink-0 text-emerald-600" /> : <span className="bg-primary mt-1.5 size-2 shrink-0 animate-pulse rounded-full" />}
          <span className="line-clamp-2">{title}</span>
        </div>
      )}
      {tools.length > 0 && (
        <div className="border-border rounded-lg border">
          <button
            type="button"
            onClick={() => setToggled({ expanded: !expanded, whenOpen: openByItself })}
            className="text-muted-foreground hover:text-foreground flex w-full items-center gap-1 px-3 py-1.5 text-xs"
          >
            {expanded ? <ChevronDown className="size-3.5" /> : <ChevronRight className="size-3.5" />}
            {expanded ? t.task.hideSteps : fillPlaceholders(t.task.showSteps, { count: tools.length })}
          </button>
          {expanded && (
            <div className="flex flex-col gap-1 px-2 pb-2">
              {summary && (
                <div className="bg-muted/50 rounded-md px-3 py-2">
                  <MarkdownMessage content={summary} />
                </div>
              )}
              {tools.map((tool, index) => (
                <ToolMessage key={tool.globalIndex} message={tool.message} result={tool.result} isLast={isRunning && !isCompleted && index === tools.length - 1} />
              ))}
            </div>
          )}
        </div>
      )}
    </div>
  )
}
