import { useCallback, useLayoutEffect, useMemo, useRef, type RefObject } from 'react'
import { NOTICE_TYPE, type AgentMessage, type AgentPhase } from '../../agent'
import { VirtualList } from '../../../../components/ui/virtual-list'
import { AssistantText } from './AssistantText'
import { buildDisplayItems, type DisplayItem } from './display-items'
import { PlanCard } from './PlanCard'
import { ProcessGroup } from './ProcessGroup'
import { ErrorMessage, ResultLine, RunNotice } from './RunNotices'
import { UserMessage } from './UserMessage'

interface PlanHandlers {
  onApprovePlan?: () => void
  onRejectPlan?: () => void
}

export function MessageRow({ message, phase, onApprovePlan, onRejectPlan }: { message: AgentMessage; phase: AgentPhase } & PlanHandlers) {
  switch (message.type) {
    case 'user':
      return <UserMessage content={message.content ?? ''} attachments={message.attachments} />
    case 'plan':
      return message.plan ? (
        <PlanCard plan={message.plan} isWaitingApproval={phase === 'awaiting_approval'} onApprove={onApprovePlan} onReject={onRejectPlan} />
      ) : null
    case 'text':
      return <AssistantText content={message.content ?? ''} isStreaming={message.isStreaming} stopped={message.stopped} fullLength={message.fullLength} />
    case 'result':
      return !message.subtype || message.subtype === 'success' ? null : (
        <ResultLine subtype={message.subtype} cost={message.cost} duration={message.duration} />
      )
    case 'error':
      return <ErrorMessage message={message.message} error={message.error} />
    case NOTICE_TYPE:
      return <RunNotice notice={message.content} />
    default:
      return null
  }
}

// A first guess at a row's height before it is drawn: text by its lines.
function estimateRow(item: DisplayItem): number {
  if (item.kind === 'group') return 56
  const { message } = item
  if (message.type === 'text' || message.type === 'user') {
    const content = message.content ?? ''
    let lines = 1
    for (let at = content.indexOf('\n'); at >= 0 && lines < 20000; at = content.indexOf('\n', at + 1)) lines++
    // The head of a longer text: the whole one, as its head's lines go.
    const whole = message.fullLength !== undefined && content.length > 0 ? message.fullLength / content.length : 1
    return 48 + Math.min((lines + content.length / 90) * whole, 40000) * 22
  }
  if (message.type === 'result' && (!message.subtype || message.subtype === 'success')) return 0
  return 60
}

const rowKey = (item: DisplayItem, index: number) => (item.kind === 'group' ? `group-${item.tools[0]?.globalIndex ?? index}` : index)

// Only the rows near the view of `scroller` (the box that scrolls the
// conversation) are drawn, so a task of any length opens at once.
export function MessageList({
  messages,
  isRunning,
  phase,
  onApprovePlan,
  onRejectPlan,
  scroller,
}: { messages: AgentMessage[]; isRunning: boolean; phase: AgentPhase; scroller?: RefObject<HTMLElement | null> } & PlanHandlers) {
  const items = useMemo(() => buildDisplayItems(messages, isRunning), [messages, isRunning])
  // The page hands new plan handlers on every render of its own (a scroll
  // that shows the scroll button is one); the rows call the latest ones, so
  // the drawing function, and with it every drawn row, stays as it was.
  const handlers = useRef<PlanHandlers>({ onApprovePlan, onRejectPlan })
  useLayoutEffect(() => {
    handlers.current = { onApprovePlan, onRejectPlan }
  })
  const hasApprove = onApprovePlan !== undefined
  const hasReject = onRejectPlan !== undefined
  const approve = useMemo(() => (hasApprove ? () => handlers.current.onApprovePlan?.() : undefined), [hasApprove])
  const reject = useMemo(() => (hasReject ? () => handlers.current.onRejectPlan?.() : undefined), [hasReject])
  const drawRow = useCallback(
    (item: DisplayItem) =>
      item.kind === 'group' ? (
        <ProcessGroup title={item.title} summaryMessage={item.summaryMessage} tools={item.tools} isCompleted={item.isCompleted} isRunning={isRunning} />
      ) : (
        <MessageRow message={item.message} phase={phase} onApprovePlan={approve} onRejectPlan={reject} />
      ),
    [isRunning, phase, approve, reject],
  )
  if (messages.length === 0) return null
  return (
    <VirtualList className="flex flex-col gap-4" data-testid="message-list" items={items} itemKey={rowKey} estimateHeight={estimateRow} scroller={scroller}>
      {drawRow}
    </VirtualList>
  )
}
