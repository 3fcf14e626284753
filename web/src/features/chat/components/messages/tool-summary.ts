import type { AgentMessage } from '../../agent'

const ARGUMENT_LIMIT = 60
const SUMMARY_LIMIT = 80

export type SkillRunStatus = 'started' | 'running' | 'verified' | 'failed' | 'completed'

export function toolDisplayName(name: string | undefined, skillsLabel: string): string {
  if (!name) return 'Tool'
  return name === 'Skill' ? skillsLabel : name
}

const field = (input: unknown, key: string): string => {
  if (!input || typeof input !== 'object') return ''
  const value = (input as Record<string, unknown>)[key]
  return typeof value === 'string' ? value : value === undefined || value === null ? '' : String(value)
}

const ARGUMENT_FIELD: Record<string, string> = {
  Bash: 'command',
  Read: 'file_path',
  Write: 'file_path',
  Edit: 'file_path',
  Grep: 'pattern',
  Glob: 'pattern',
  WebFetch: 'url',
  WebSearch: 'query',
  Task: 'description',
}

export function toolArgumentSummary(name: string | undefined, input: unknown): string {
  let text = ''
  if (name === 'Skill') text = [field(input, 'skill'), field(input, 'args')].filter(Boolean).join(' ')
  else if (name && ARGUMENT_FIELD[name]) text = field(input, ARGUMENT_FIELD[name])
  return text.length > ARGUMENT_LIMIT ? `${text.slice(0, ARGUMENT_LIMIT)}...` : text
}

// The output of a result, with a <tool_use_error> element unwrapped.
export function toolOutputText(result: AgentMessage | undefined): string {
  if (!result) return ''
  const raw = typeof result.output === 'string' ? result.output : typeof result.content === 'string' ? result.content : ''
  const wrapped = /<tool_use_error>([\s\S]*?)<\/tool_use_error>/.exec(raw)
  return wrapped ? wrapped[1].trim() : raw
}

const cut = (text: string, limit = SUMMARY_LIMIT) => (text.length > limit ? `${text.slice(0, limit)}...` : text)
const launching = (output: string) => output.trim().toLowerCase().startsWith('launching skill:')

export function isBenignToolFailure(name: string | undefined, output: string): boolean {
  const lower = output.toLowerCase()
  if (name === 'Read') return ['file does not exist', 'no such file', 'file not found'].some((text) => lower.includes(text))
  if (name === 'Grep' || name === 'Glob') return lower.includes('no matches') || lower.includes('no files found')
  if (name === 'Skill') return launching(output)
  return false
}

export interface ToolResultSummary {
  hasContent: boolean
  summary: string
  isWarning: boolean
}

export function summarizeToolResult(name: string | undefined, result: AgentMessage | undefined, skillsLabel: string): ToolResultSummary {
  if (!result) return { hasContent: false, summary: name === 'Skill' ? `${skillsLabel}执行中` : 'Running...', isWarning: false }
  const output = toolOutputText(result)
  const lines = output.split('\n').filter((line) => line.trim() !== '')
  if (result.isError) {
    const first = lines[0] ?? output
    return { hasContent: true, summary: first ? cut(first) : 'Error occurred', isWarning: isBenignToolFailure(name, output) }
  }
  if (!output.trim()) return { hasContent: false, summary: '(No content)', isWarning: false }
  const count = Math.max(lines.length, 1)
  const plain = (summary: string) => ({ hasContent: true, summary, isWarning: false })
  switch (name) {
    case 'Bash':
      return plain(count === 1 ? cut(lines[0] ?? '') : `${count} lines of output`)
    case 'Read':
      return plain(`Read ${count} lines`)
    case 'Write':
      return plain('File created successfully')
    case 'Edit':
      return plain('File modified successfully')
    case 'Skill':
      if (launching(output)) return { hasContent: true, summary: `${skillsLabel}已启动，等待执行与验证`, isWarning: true }
      return {
        hasContent: true,
        summary: count === 1 ? cut(lines[0] || `${skillsLabel}已完成`) : `${count} lines of output`,
        isWarning: isBenignToolFailure(name, output),
      }
    case 'Grep':
      return plain(`Found matches in ${count} files`)
    case 'Glob':
      return plain(`Found ${count} files`)
    case 'WebFetch':
      return plain(`Fetched ${output.length} characters`)
    case 'WebSearch':
      return plain('Search completed')
    case 'TodoWrite':
      return plain('Todo list updated')
    case 'Task':
      return plain('Subtask completed')
    default:
      return plain(`${count} lines`)
  }
}

export function skillRunStatus(result: AgentMessage | undefined, isRunning: boolean): SkillRunStatus {
  if (!result) return isRunning ? 'running' : 'completed'
  if (result.isError) return 'failed'
  const output = toolOutputText(result).trim().toLowerCase()
  if (output.startsWith('launching skill:')) return 'started'
  if (['verified', 'validation passed', '验收通过', '已验证'].some((text) => output.includes(text))) return 'verified'
  return 'completed'
}

export const OUTPUT_DETAIL_LIMIT = 10_000

export function detailOutput(output: string): string {
  return output.length > OUTPUT_DETAIL_LIMIT ? `${output.slice(0, OUTPUT_DETAIL_LIMIT)}\n\n... (truncated)` : output
}
