import type { MessageRecord } from '../../../storage/database'
import { getSettings } from '../../../services/settings/store'
import { mapAgentError, parseAgentError } from './agent-error'
import { normalizePlan } from './plan'
import type { AgentMessage } from './types'

// The history that a continuation sends, and the messages read back from a
// task's stored rows.

export interface ConversationEntry {
  role: 'user' | 'assistant'
  content: string
  imagePaths?: string[]
}

const USER_LIMIT = 2000
const ASSISTANT_LIMIT = 1200
const DEFAULT_MAX_TURNS = 20

export function cutText(text: string | null | undefined, limit: number): string {
  if (!text) return ''
  const characters = Array.from(text)
  if (characters.length <= limit) return text
  return `${characters.slice(0, limit).join('')}... [truncated ${characters.length - limit} chars]`
}

// A tool's input or output as text: a text as it is, anything else as
// indented JSON (its plain text form when it has none).
export function formatToolValue(value: unknown): string {
  if (value === undefined || value === null) return ''
  if (typeof value === 'string') return value
  try {
    return JSON.stringify(value, null, 2) ?? String(value)
  } catch {
    return String(value)
  }
}

function maxTurns(): number {
  try {
    return getSettings().maxConversationTurns || DEFAULT_MAX_TURNS
  } catch {
    return DEFAULT_MAX_TURNS
  }
}

export function buildConversation(initialPrompt: string, messages: AgentMessage[], turns = maxTurns()): ConversationEntry[] {
  const entries: ConversationEntry[] = []
  // The message list starts with the same prompt, so it stands twice at the
  // head; the server expects that.
  if (initialPrompt) entries.push({ role: 'user', content: initialPrompt })
  let buffer = ''
  const flush = () => {
    if (!buffer) return
    entries.push({ role: 'assistant', content: buffer.trim() })
    buffer = ''
  }
  for (const message of messages) {
    switch (message.type) {
      case 'user': {
        flush()
        const imagePaths = (message.attachments ?? [])
          .filter((attachment) => attachment.type === 'image' && attachment.path)
          .map((attachment) => attachment.path as string)
        entries.push({
          role: 'user',
          content: cutText(message.content, USER_LIMIT),
          ...(imagePaths.length ? { imagePaths } : {}),
        })
        break
      }
      case 'text':
        buffer += cutText(message.content, ASSISTANT_LIMIT) + '\n'
        break
      case 'tool_use': {
        const name = message.name || 'UnknownTool'
        const input = cutText(formatToolValue(message.input), ASSISTANT_LIMIT)
        buffer += input ? `[Tool ${name} called with input]\n${input}\n` : `[Tool ${name} called]\n`
        break
      }
      case 'tool_result': {
        const output = cutText(formatToolValue(message.output), ASSISTANT_LIMIT)
        buffer += output ? `[Tool result]\n${output}\n` : '[Tool result received with no output]\n'
        break
      }
      case 'error':
        if (message.message) buffer += `[Execution error]\n${mapAgentError(message.error, message.message).text}\n`
        break
      default:
        break
    }
  }
  flush()
  return entries.length > 2 * turns ? entries.slice(-2 * turns) : entries
}

// The effective subtype of a result: its subtype, else its content, trimmed;
// empty counts as none.
export function effectiveSubtype(subtype: unknown, content: unknown): string | undefined {
  const pick = typeof subtype === 'string' && subtype.trim() ? subtype : content
  const text = typeof pick === 'string' ? pick.trim() : ''
  return text || undefined
}

// A task of 20,000 rows passes here 20,000 times as it opens: a plain loop,
// no array of entries per row.
function present<T extends object>(value: T): T {
  const result: Record<string, unknown> = {}
  for (const key in value) {
    const member = value[key]
    if (member !== undefined && member !== null && member !== '') result[key] = member
  }
  return result as T
}

function parseJson(text: string | null): unknown {
  if (!text) return undefined
  try {
    return JSON.parse(text)
  } catch {
    return text
  }
}

// A stored row as a message (attachments of user rows are left to the
// caller); null for a plan row whose plan does not parse.
export function messageFromRow(row: MessageRecord): AgentMessage | null {
  switch (row.type) {
    // The rows nearly every task is made of, built directly.
    case 'user':
      return row.content ? { type: 'user', content: row.content } : { type: 'user' }
    case 'text': {
      const message: AgentMessage = row.content ? { type: 'text', content: row.content } : { type: 'text' }
      if (row.subtype === 'stopped') message.stopped = true
      return message
    }
    case 'tool_use':
      return present({ type: 'tool_use', id: row.tool_use_id ?? undefined, name: row.tool_name ?? undefined, input: parseJson(row.tool_input) })
    case 'tool_result':
      return present({ type: 'tool_result', toolUseId: row.tool_use_id ?? undefined, output: row.tool_output ?? undefined })
    case 'result': {
      const subtype = effectiveSubtype(row.subtype, row.content)
      return present({ type: 'result', subtype, content: subtype })
    }
    case 'error': {
      const stored = row.error_message ?? row.content ?? ''
      const error = parseAgentError(stored)
      if (error) return { type: 'error', message: mapAgentError(error).text, error }
      return present({ type: 'error', message: stored || undefined })
    }
    case 'plan': {
      const plan = normalizePlan(parseJson(row.content))
      return plan ? { type: 'plan', plan } : null
    }
    case 'notice':
      return present({ type: 'notice', content: row.content ?? undefined })
    default:
      return { type: row.type }
  }
}

const HISTORY_ROW_TYPES = new Set(['user', 'text', 'tool_use', 'tool_result', 'result', 'error'])

// The stored rows an automatic continuation's history is built from.
export function historyFromRows(rows: MessageRecord[]): AgentMessage[] {
  const messages: AgentMessage[] = []
  for (const row of rows) {
    if (!HISTORY_ROW_TYPES.has(row.type)) continue
    if (row.type === 'error') {
      const stored = row.error_message ?? row.content ?? ''
      messages.push(present({ type: 'error', message: stored || undefined, error: parseAgentError(stored) ?? undefined }))
      continue
    }
    const message = messageFromRow(row)
    if (message) messages.push(message)
  }
  return messages
}
