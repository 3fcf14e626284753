import { X } from 'lucide-react'
import { useState } from 'react'
import { createPortal } from 'react-dom'
import { useLanguage } from '../../../../i18n/LanguageProvider'
import type { AgentMessage } from '../../agent'
import { mergeClassNames } from '../../../../components/ui/merge-class-names'
import { useHoldRow } from '../../../../components/ui/virtual-list'
import { detailOutput, isBenignToolFailure, skillRunStatus, summarizeToolResult, toolArgumentSummary, toolDisplayName, toolOutputText, type SkillRunStatus } from './tool-summary'

function inputText(input: unknown): string {
  if (input === undefined || input === null || (typeof input === 'object' && Object.keys(input).length === 0)) return 'No input'
  try {
    return JSON.stringify(input, null, 2) ?? String(input)
  } catch {
    return String(input)
  }
}

export function ToolCallDetailModal({
  toolName,
  input,
  output,
  isError,
  isWarning,
  onClose,
}: {
  toolName: string
  input: unknown
  output: string
  isError: boolean
  isWarning: boolean
  onClose: () => void
}) {
  const { t } = useLanguage()
  return createPortal(
    <div className="fixed inset-0 z-50 flex items-center justify-center bg-black/50" onClick={onClose}>
      <div
        role="dialog"
        aria-label={toolName}
        className="bg-background flex max-h-[80vh] w-[700px] max-w-[90vw] flex-col gap-3 rounded-xl border p-4 shadow-xl"
        onClick={(event) => event.stopPropagation()}
      >
        <div className="flex items-center gap-2">
          <span className="font-mono text-sm font-semibold">{toolName}</span>
          {isError && <span className="rounded bg-red-100 px-1.5 py-0.5 text-xs text-red-700 dark:bg-red-900/40 dark:text-red-300">Error</span>}
          {!isError && isWarning && <span className="rounded bg-amber-100 px-1.5 py-0.5 text-xs text-amber-700 dark:bg-amber-900/40 dark:text-amber-300">Info</span>}
          <div className="flex-1" />
          <button type="button" aria-label={t.common.close} onClick={onClose} className="hover:bg-muted rounded p-1">
            <X className="size-4" />
          </button>
        </div>
        <div className="text-muted-foreground text-xs font-medium">Input</div>
        <pre className="bg-muted max-h-[200px] overflow-auto rounded-lg p-3 text-xs whitespace-pre-wrap">{inputText(input)}</pre>
        <div className="text-muted-foreground text-xs font-medium">Output</div>
        <pre
          className={mergeClassNames(
            'max-h-[400px] overflow-auto rounded-lg p-3 text-xs whitespace-pre-wrap',
            isError ? 'bg-red-50 dark:bg-red-950/40' : isWarning ? 'bg-amber-50 dark:bg-amber-950/40' : 'bg-muted',
          )}
        >
          {output ? detailOutput(output) : 'No output'}
        </pre>
      </div>
    </div>,
    document.body,
  )
}

const SKILL_BADGE: Record<SkillRunStatus, { label: string; className: string }> = {
  started: { label: 'Started', className: 'bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-300' },
  running: { label: 'Running', className: 'bg-amber-100 text-amber-700 dark:bg-amber-900/40 dark:text-amber-300' },
  verified: { label: 'Verified', className: 'bg-emerald-100 text-emerald-700 dark:bg-emerald-900/40 dark:text-emerald-300' },
  failed: { label: 'Failed', className: 'bg-red-100 text-red-700 dark:bg-red-900/40 dark:text-red-300' },
  completed: { label: 'Completed', className: 'bg-sky-100 text-sky-700 dark:bg-sky-900/40 dark:text-sky-300' },
}

export type ToolState = 'running' | 'failed' | 'warning' | 'done' | 'idle'

export function toolState(message: AgentMessage, result: AgentMessage | undefined, isLast: boolean, isWarning: boolean): ToolState {
  if (isLast && !result) return 'running'
  if (result?.isError && !isBenignToolFailure(message.name, toolOutputText(result))) return 'failed'
  if (isWarning) return 'warning'
  return result ? 'done' : 'idle'
}

const DOT: Record<ToolState, string> = {
  running: 'bg-amber-500 animate-pulse',
  failed: 'bg-red-500',
  warning: 'bg-amber-500',
  done: 'bg-emerald-500',
  idle: 'bg-gray-400',
}

export function ToolMessage({ message, result, isLast }: { message: AgentMessage; result: AgentMessage | undefined; isLast: boolean }) {
  const { t } = useLanguage()
  const [open, setOpen] = useState(false)
  // Open details stay open while a growing conversation scrolls the row away.
  useHoldRow(open)
  const name = toolDisplayName(message.name, t.task.skills)
  const argument = toolArgumentSummary(message.name, message.input)
  const summary = summarizeToolResult(message.name, result, t.task.skills)
  const state = toolState(message, result, isLast, summary.isWarning)
  const badge = message.name === 'Skill' ? SKILL_BADGE[skillRunStatus(result, isLast && !result)] : null
  return (
    <>
      <button
        type="button"
        data-testid="tool-row"
        data-state={state}
        disabled={state === 'running'}
        onClick={() => setOpen(true)}
        className="hover:bg-muted/60 flex w-full flex-col gap-0.5 rounded-md px-2 py-1 text-left font-mono text-[13px] disabled:cursor-default"
      >
        <span className="flex min-w-0 items-center gap-2">
          <span className={mergeClassNames('size-2 shrink-0 rounded-full', DOT[state])} />
          <span className="text-foreground font-semibold">{name}</span>
          {argument && <span className="text-muted-foreground truncate">({argument})</span>}
          {badge && <span className={mergeClassNames('rounded px-1.5 text-[11px]', badge.className)}>{badge.label}</span>}
        </span>
        <span className={mergeClassNames('truncate pl-4', state === 'failed' ? 'text-red-600' : state === 'warning' ? 'text-amber-600' : 'text-muted-foreground')}>
          └ {summary.summary}
        </span>
      </button>
      {open && (
        <ToolCallDetailModal
          toolName={name}
          input={message.input}
          output={toolOutputText(result)}
          isError={state === 'failed'}
          isWarning={state === 'warning'}
          onClose={() => setOpen(false)}
        />
      )}
    </>
  )
}
