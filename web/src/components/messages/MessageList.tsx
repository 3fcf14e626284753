import type { AgentMessage, AgentPhase } from '../../services/agent'
import { AssistantText } from './AssistantText'
import { buildDisplayItems } from './display-items'
import { PlanCard } from './PlanCard'
import { ProcessGroup } from './ProcessGroup'
import { ErrorMessage, ResultLine } from './RunNotices'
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
      return <AssistantText content={message.content ?? ''} isStreaming={message.isStreaming} stopped={message.stopped} />
    case 'result':
      return !message.subtype || message.subtype === 'success' ? null : (
        <ResultLine subtype={message.subtype} cost={message.cost} duration={message.duration} />
      )
    case 'error':
      return <ErrorMessage message={message.message} error={message.error} />
    default:
      return null
  }
}

export function MessageList({
  messages,
  isRunning,
  phase,
  onApprovePlan,
  onRejectPlan,
}: { messages: AgentMessage[]; isRunning: boolean; phase: AgentPhase } & PlanHandlers) {
  if (messages.length === 0) return null
  const items = buildDisplayItems(messages, isRunning)
  return (
    <div className="flex flex-col gap-4" data-testid="message-list">
      {items.map((item, index) =>
        item.kind === 'group' ? (
          <ProcessGroup
            key={`group-${item.tools[0]?.globalIndex ?? index}`}
            title={item.title}
            summaryMessage={item.summaryMessage}
            tools={item.tools}
            isCompleted={item.isCompleted}
            isRunning={isRunning}
          />
        ) : (
          <MessageRow key={index} message={item.message} phase={phase} onApprovePlan={onApprovePlan} onRejectPlan={onRejectPlan} />
        ),
      )}
    </div>
  )
}
