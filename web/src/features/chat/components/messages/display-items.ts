import type { AgentMessage } from '../../agent'

export const UNTITLED_GROUP = '执行任务'
const TITLE_LIMIT = 60

export interface ToolCall {
  message: AgentMessage
  globalIndex: number
  result: AgentMessage | undefined
}

export type DisplayItem =
  | { kind: 'group'; title: string; summaryMessage: AgentMessage | undefined; tools: ToolCall[]; isCompleted: boolean }
  | { kind: 'single'; message: AgentMessage }

const named = (message: AgentMessage) => message.type === 'tool_use' && typeof message.name === 'string' && message.name !== ''

// Each call gets the result that names its id. A call without an id takes
// the next result that names none, in order, so a stored conversation
// without ids still lines up while a call that is still running never takes
// a later call's result.
export function pairToolResults(messages: readonly AgentMessage[]): Map<AgentMessage, AgentMessage | undefined> {
  const byId = new Map<string, AgentMessage>()
  const withoutId: AgentMessage[] = []
  for (const message of messages) {
    if (message.type !== 'tool_result') continue
    if (message.toolUseId) {
      if (!byId.has(message.toolUseId)) byId.set(message.toolUseId, message)
    } else withoutId.push(message)
  }
  const pairs = new Map<AgentMessage, AgentMessage | undefined>()
  let nextWithoutId = 0
  for (const message of messages) {
    if (!named(message)) continue
    pairs.set(message, message.id ? byId.get(message.id) : withoutId[nextWithoutId++])
  }
  return pairs
}

// Asked of every text of a task: the plain scans first, the trimmed copy
// only for a text that could be one.
const isPlanObjectText = (content: string) => content.includes('"plan"') && content.includes('"type"') && content.trim().startsWith('{')

const isShortTitle = (content: string) => {
  const trimmed = content.trim()
  return trimmed !== '' && trimmed.length <= TITLE_LIMIT && !/[\r\n]/.test(trimmed)
}

export function buildDisplayItems(messages: readonly AgentMessage[], isRunning: boolean): DisplayItem[] {
  const pairs = pairToolResults(messages)
  const lastPlan = messages.findLastIndex((message) => message.type === 'plan')
  const lastResult = messages.findLastIndex((message) => message.type === 'result')
  const items: DisplayItem[] = []
  let group: Extract<DisplayItem, { kind: 'group' }> | null = null
  let pending: AgentMessage | null = null
  let lastText: string | null = null
  let toolCount = 0

  const flushPending = () => {
    if (pending) items.push({ kind: 'single', message: pending })
    pending = null
  }
  const closeGroup = (completed = true) => {
    if (group) {
      group.isCompleted = completed
      items.push(group)
    }
    group = null
  }

  for (let index = 0; index < messages.length; index++) {
    const message = messages[index]
    switch (message.type) {
      case 'text': {
        const content = typeof message.content === 'string' ? message.content : ''
        if (!content) continue
        // The head of a longer text (its rows still being read) is never
        // taken for another text or a plan: it stands alone.
        const head = message.fullLength !== undefined
        if (!head && (content === lastText || isPlanObjectText(content))) continue
        lastText = head ? null : content
        flushPending()
        closeGroup()
        pending = message
        continue
      }
      case 'tool_use': {
        if (!named(message)) continue
        const waiting = pending as AgentMessage | null
        if (waiting) {
          const content = String(waiting.content ?? '')
          if (isShortTitle(content)) {
            closeGroup()
            group = { kind: 'group', title: content.trim(), summaryMessage: waiting, tools: [], isCompleted: false }
            pending = null
          } else flushPending()
        }
        group ??= { kind: 'group', title: UNTITLED_GROUP, summaryMessage: undefined, tools: [], isCompleted: false }
        toolCount += 1
        group.tools.push({ message, globalIndex: toolCount, result: pairs.get(message) })
        continue
      }
      case 'plan':
        if (index !== lastPlan) continue
        break
      case 'result':
        if (index !== lastResult) continue
        break
      case 'user':
      case 'error':
      case 'notice':
        break
      default:
        continue
    }
    flushPending()
    closeGroup()
    items.push({ kind: 'single', message })
  }
  flushPending()
  closeGroup(!isRunning)
  return items
}
