import { describe, expect, it } from 'vitest'
import type { AgentMessage } from '../../features/chat/agent'
import { resultLineText } from '../../features/chat/components/messages/RunNotices'
import { displayTitle, runningToolText, titleInputWidth } from './running-tool-text'

const last = (name: string | undefined, input: unknown = {}): AgentMessage[] => [{ type: 'tool_use', name: 'Bash' }, { type: 'text', content: 'x' }, { type: 'tool_use', name, input }]

describe('task page texts', () => {
  it.each<[AgentMessage[], string | null]>([
    [[], null],
    [last(undefined), null],
    [last('Bash'), 'Running command...'],
    [last('Read', { file_path: '/a/b/report.pdf' }), 'Reading report.pdf...'],
    [last('Write', { file_path: '/a/b/' }), 'Writing file...'],
    [last('Edit'), 'Editing file...'],
    [last('Grep'), 'Searching...'],
    [last('Glob'), 'Finding files...'],
    [last('WebSearch'), 'Searching web...'],
    [last('WebFetch'), 'Fetching page...'],
    [last('Task'), 'Running subtask...'],
    [last('mcp__scholar__search'), 'Running mcp__scholar__search...'],
  ])('running tool line %#', (messages, text) => {
    expect(runningToolText(messages)).toBe(text)
  })

  it('cuts the title at 40 characters and names an untitled task by its id', () => {
    expect(displayTitle('x'.repeat(40), '1')).toBe('x'.repeat(40))
    expect(displayTitle('x'.repeat(41), '1')).toBe(`${'x'.repeat(40)}...`)
    expect(displayTitle('', '1700000000000')).toBe('Task 1700000000000')
    expect([0, 18, 30, 60].map(titleInputWidth)).toEqual([20, 20, 32, 50])
  })

  it('adds cost and duration to the result line only when they are known and not zero', () => {
    expect(resultLineText('Stopped', 0, 0)).toBe('Stopped')
    expect(resultLineText('Stopped', 0.0186, undefined)).toBe('Stopped · $ 0.0186')
    expect(resultLineText('Stopped', undefined, 1250)).toBe('Stopped · 1.3s')
  })
})
