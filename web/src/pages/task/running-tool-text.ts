import type { AgentMessage } from '../../features/chat/agent'

function fileOf(input: unknown): string {
  const path = input && typeof input === 'object' ? (input as Record<string, unknown>).file_path : undefined
  if (typeof path !== 'string') return 'file'
  return path.slice(path.lastIndexOf('/') + 1) || 'file'
}

// What the agent is doing, from its last tool call; null means "thinking".
export function runningToolText(messages: readonly AgentMessage[]): string | null {
  const last = messages.findLast((message) => message.type === 'tool_use')
  const name = last?.name
  if (!last || !name) return null
  switch (name) {
    case 'Bash':
      return 'Running command...'
    case 'Read':
      return `Reading ${fileOf(last.input)}...`
    case 'Write':
      return `Writing ${fileOf(last.input)}...`
    case 'Edit':
      return `Editing ${fileOf(last.input)}...`
    case 'Grep':
      return 'Searching...'
    case 'Glob':
      return 'Finding files...'
    case 'WebSearch':
      return 'Searching web...'
    case 'WebFetch':
      return 'Fetching page...'
    case 'Task':
      return 'Running subtask...'
    default:
      return `Running ${name}...`
  }
}

export function displayTitle(prompt: string, taskId: string | undefined): string {
  if (!prompt) return `Task ${taskId ?? ''}`
  return prompt.length > 40 ? `${prompt.slice(0, 40)}...` : prompt
}

export function titleInputWidth(length: number): number {
  return Math.min(Math.max(length + 2, 20), 50)
}
