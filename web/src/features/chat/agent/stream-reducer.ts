// What the events of a run make of the message list, and what a message is
// stored as: plain functions of their inputs, no fetch, database or timer.
import type { NewMessage } from '../../../storage/database'
import { isAgentError, mapAgentError } from './agent-error'
import { effectiveSubtype } from './conversation'
import { planProgressIndex, withAllSteps, withProgress } from './plan'
import type { StreamEvent } from './stream-events'
import type { AgentError, AgentMessage, AgentPermission, AgentSessionState, MessageAttachment, Plan } from './types'

const FILE_CHANGING_TOOLS = new Set(['Write', 'Edit', 'Bash', 'NotebookEdit'])

export function initialAgentState(): AgentSessionState {
  return {
    messages: [],
    isRunning: false,
    taskId: null,
    initialPrompt: '',
    pendingPermission: null,
    pendingQuestion: null,
    phase: 'idle',
    plan: null,
    sessionId: null,
    taskIndex: 1,
    sessionFolder: null,
    filesVersion: 0,
    historyPending: false,
  }
}

export function closeStreaming(messages: AgentMessage[]): AgentMessage[] {
  return messages.some((message) => message.isStreaming)
    ? messages.map((message) => (message.isStreaming ? { ...message, isStreaming: false } : message))
    : messages
}

// After Stop: the text that was still arriving ends where it was, marked
// as stopped.
export function markStopped(messages: AgentMessage[]): AgentMessage[] {
  return messages.map((message) => (message.isStreaming ? { ...message, isStreaming: false, stopped: true } : message))
}

// The subtype of a stored text that the user stopped while it arrived.
export const STOPPED_SUBTYPE = 'stopped'

// The texts still arriving, as far as they came.
export function stoppedTexts(messages: readonly AgentMessage[]): string[] {
  return messages.filter((message) => message.type === 'text' && message.isStreaming && message.content).map((message) => message.content as string)
}

export function buildUserMessage(content: string, attachments?: MessageAttachment[]): AgentMessage {
  return attachments?.length ? { type: 'user', content, attachments } : { type: 'user', content }
}

export function textOf(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined
  if (typeof value === 'string') return value
  try {
    return JSON.stringify(value)
  } catch {
    return String(value)
  }
}

export function numberOf(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined
}

// A streamed piece of text: added to the text still arriving under the same
// message id, else the start of a new one.
export function withTextDelta(messages: AgentMessage[], messageId: string, delta: string): AgentMessage[] {
  const last = messages[messages.length - 1]
  if (last?.type === 'text' && last.isStreaming && last.messageId === messageId) {
    return [...messages.slice(0, -1), { ...last, content: (last.content ?? '') + delta }]
  }
  return [...closeStreaming(messages), { type: 'text', content: delta, messageId, isStreaming: true }]
}

// The text a run has streamed so far under one message id, shown whole: a
// page that comes back to a run streaming in the background shows all of
// it, not the pieces since its return.
export function withStreamedText(messages: AgentMessage[], messageId: string, content: string): AgentMessage[] {
  const last = messages[messages.length - 1]
  if (last?.type === 'text' && last.isStreaming && last.messageId === messageId) {
    return [...messages.slice(0, -1), { ...last, content }]
  }
  return [...closeStreaming(messages), { type: 'text', content, messageId, isStreaming: true }]
}

// The whole text of a message: it replaces what was streamed under its id,
// or stands as a new message.
export function withTextFinal(messages: AgentMessage[], content: string, messageId: string | undefined): AgentMessage[] {
  const index = messageId ? messages.findIndex((message) => message.type === 'text' && message.messageId === messageId) : -1
  if (index >= 0) {
    const next = [...messages]
    next[index] = { ...next[index], content, isStreaming: false }
    return next
  }
  return [...closeStreaming(messages), messageId ? { type: 'text', content, messageId, isStreaming: false } : { type: 'text', content }]
}

export function withPermissionRequest(state: AgentSessionState, event: StreamEvent): Partial<AgentSessionState> {
  return {
    pendingPermission: event.permission as AgentPermission,
    messages: [...closeStreaming(state.messages), event as AgentMessage],
  }
}

export function errorMembers(event: StreamEvent): { message: string; error?: AgentError } {
  const error = isAgentError(event.error) ? event.error : undefined
  const message = mapAgentError(error ?? textOf(event.message) ?? '', textOf(event.message)).text
  return error ? { message, error } : { message }
}

// The message an event of a run stands for.
export function messageOf(event: StreamEvent): AgentMessage {
  const message = { ...event } as AgentMessage
  switch (event.type) {
    case 'direct_answer':
      return { ...message, type: 'text', content: textOf(event.content) }
    case 'error': {
      // A value that is no AgentError does not stand as one.
      delete message.error
      return { ...message, type: 'error', ...errorMembers(event) }
    }
    case 'result': {
      const subtype = effectiveSubtype(event.subtype, event.content)
      return { ...message, subtype, content: subtype }
    }
    default:
      return message
  }
}

export interface RetryState {
  attempt: number
  retries: number
}

// How long to wait before trying the run again, or null: only a retryable
// error while tries are left is retried (unshown and unstored).
export function retryDelayFor(message: AgentMessage, retry: RetryState): number | null {
  if (message.type !== 'error' || !message.error?.retryable || retry.attempt >= retry.retries) return null
  return message.error.code === 'PROVIDER_MODEL_ROUTING_TRANSIENT' ? 1000 : 300
}

// The row a message is stored as.
export function rowOf(taskId: string, message: AgentMessage): NewMessage {
  const subtype = message.type === 'result' ? effectiveSubtype(message.subtype, message.content) : textOf(message.subtype)
  const errorMessage = message.type === 'error' && isAgentError(message.error) ? JSON.stringify(message.error) : textOf(message.message)
  return {
    task_id: taskId,
    type: message.type,
    content: textOf(message.content) ?? null,
    tool_name: textOf(message.name) ?? null,
    tool_input: message.input === undefined ? null : (textOf(JSON.stringify(message.input)) ?? null),
    tool_output: textOf(message.output) ?? null,
    tool_use_id: (message.type === 'tool_use' ? textOf(message.id) : textOf(message.toolUseId)) ?? null,
    subtype: subtype ?? null,
    error_message: errorMessage ?? null,
  }
}

// What one stream has seen so far.
export interface StreamTally {
  calls: Map<string, { name: string; input: unknown }>
  callCount: number
  countedResults: number
  finalStatus: 'completed' | 'error' | null
  subtype: string | undefined
  producedOutput: boolean
  sawOutcome: boolean
}

export function newStreamTally(): StreamTally {
  return {
    calls: new Map(),
    callCount: 0,
    countedResults: 0,
    finalStatus: null,
    subtype: undefined,
    producedOutput: false,
    sawOutcome: false,
  }
}

// A result or an error decides how the run ended.
export function countOutcome(tally: StreamTally, message: AgentMessage): void {
  if (message.type === 'result') {
    tally.subtype = effectiveSubtype(message.subtype, message.content)
    tally.finalStatus = tally.subtype === 'success' ? 'completed' : 'error'
    tally.sawOutcome = true
  } else if (message.type === 'error') {
    tally.finalStatus = 'error'
    tally.sawOutcome = true
  }
}

// The result a stream that ended without one stands for.
export function impliedResult(tally: StreamTally): AgentMessage {
  const subtype = tally.producedOutput ? 'success' : 'error_during_execution'
  return { type: 'result', subtype, content: subtype }
}

// The plan with one more tool result counted.
export function planAfterResult(plan: Plan | null, tally: StreamTally): Plan | null {
  tally.countedResults += 1
  if (!plan || plan.steps.length < 1) return null
  return withProgress(plan, planProgressIndex(tally.countedResults, tally.callCount, plan.steps.length))
}

// A tool whose result means the task's files may have changed.
export function changesFiles(toolName: string): boolean {
  return FILE_CHANGING_TOOLS.has(toolName) || toolName.includes('sandbox')
}

// A Skill call that only says the skill starts is no step of the plan.
export function isSkillLaunch(toolName: string | undefined, message: AgentMessage): boolean {
  return toolName === 'Skill' && !message.isError && Boolean(textOf(message.output)?.trim().toLowerCase().startsWith('launching skill:'))
}

// What the done event changes on the page.
export function afterDone(state: AgentSessionState, status: StreamTally['finalStatus']): Partial<AgentSessionState> {
  return {
    messages: closeStreaming(state.messages),
    isRunning: false,
    pendingPermission: null,
    ...(status && state.plan ? { plan: withAllSteps(state.plan, status === 'completed' ? 'completed' : 'failed') } : {}),
  }
}
