import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { messageRow } from '../../../test/agent-fakes'
import { resetPage } from '../../../test/native'
import { createDefaultSettings } from '../../../services/settings/model'
import { saveSettings } from '../../../services/settings/store'
import { buildConversation, cutText, historyFromRows, messageFromRow } from './conversation'
import { planProgressIndex } from './plan'
import type { AgentMessage } from './types'

beforeEach(() => {
  saveSettings(createDefaultSettings())
})

afterEach(async () => {
  await resetPage()
})

describe('buildConversation', () => {
  it('repeats the prompt at the head, folds assistant work into one entry and marks tools and errors', () => {
    const messages: AgentMessage[] = [
      { type: 'user', content: 'Summarise the paper' },
      { type: 'text', content: 'Reading it.' },
      { type: 'tool_use', name: 'Read', input: { file_path: '/p.pdf' } },
      { type: 'tool_result', toolUseId: 't', output: 'page 1' },
      { type: 'tool_use', input: '' },
      { type: 'tool_result', toolUseId: 'u' },
      { type: 'error', message: 'HTTP 503', error: undefined },
      { type: 'result', subtype: 'success', content: 'success' },
      { type: 'plan', plan: { id: 'p', goal: 'g', steps: [] } },
      {
        type: 'user',
        content: 'And the figures',
        attachments: [
          { id: 'a', type: 'image', name: 'f.png', data: '', path: '/s/attachments/f.png', mimeType: 'image/png' },
          { id: 'b', type: 'image', name: 'g.png', data: 'data:image/png;base64,AA', mimeType: 'image/png' },
          { id: 'c', type: 'file', name: 'h.pdf', data: '', path: '/s/h.pdf', mimeType: '' },
        ],
      },
      { type: 'text', content: '  Done.  ' },
    ]
    expect(buildConversation('Summarise the paper', messages)).toEqual([
      { role: 'user', content: 'Summarise the paper' },
      { role: 'user', content: 'Summarise the paper' },
      {
        role: 'assistant',
        content: [
          'Reading it.',
          '[Tool Read called with input]',
          '{\n  "file_path": "/p.pdf"\n}',
          '[Tool result]',
          'page 1',
          '[Tool UnknownTool called]',
          '[Tool result received with no output]',
          '[Execution error]',
          '本次请求未成功，请稍后再试',
        ].join('\n'),
      },
      { role: 'user', content: 'And the figures', imagePaths: ['/s/attachments/f.png'] },
      { role: 'assistant', content: 'Done.' },
    ])
  })

  it('cuts long texts with a note of what was removed', () => {
    const long = 'x'.repeat(1500)
    const [, , assistant] = buildConversation('p', [{ type: 'user', content: 'p' }, { type: 'text', content: long }])
    expect(assistant.content).toBe('x'.repeat(1200) + '... [truncated 300 chars]')
    expect(buildConversation('', [{ type: 'user', content: 'y'.repeat(2001) }])[0].content).toBe('y'.repeat(2000) + '... [truncated 1 chars]')
    expect(cutText('研'.repeat(3), 2)).toBe('研研... [truncated 1 chars]')
    expect(cutText('', 5)).toBe('')
  })

  it('keeps the last 2 × maxConversationTurns entries', () => {
    const messages: AgentMessage[] = []
    for (let index = 1; index <= 4; index += 1) messages.push({ type: 'user', content: `q${index}` }, { type: 'text', content: `a${index}` })
    const entries = buildConversation('q1', messages, 3)
    expect(entries).toHaveLength(6)
    expect(entries[0]).toEqual({ role: 'user', content: 'q2' })
    saveSettings({ ...createDefaultSettings(), maxConversationTurns: 0 })
    expect(buildConversation('q1', messages)).toHaveLength(9)
  })
})

const row = messageRow

describe('reading rows back', () => {
  const agentError = { code: 'SESSION_PLAN_NOT_FOUND', category: 'session', retryable: false, userMessageKey: 'sessionPlanNotFound' }
  it.each([
    ['a user row', row({ type: 'user', content: 'hi', attachments: '[]' }), { type: 'user', content: 'hi' }],
    ['a tool call with its input', row({ type: 'tool_use', tool_name: 'Bash', tool_input: '{"command":"ls"}', tool_use_id: 'x' }), { type: 'tool_use', id: 'x', name: 'Bash', input: { command: 'ls' } }],
    ['a tool result', row({ type: 'tool_result', tool_use_id: 'x', tool_output: 'a.txt' }), { type: 'tool_result', toolUseId: 'x', output: 'a.txt' }],
    ['a result without subtype', row({ type: 'result', content: ' success ' }), { type: 'result', subtype: 'success', content: 'success' }],
    ['an error holding an AgentError', row({ type: 'error', error_message: JSON.stringify(agentError) }), { type: 'error', message: '当前会话状态已失效，请重新发起本次请求', error: agentError }],
    ['an error text', row({ type: 'error', error_message: 'Disk full' }), { type: 'error', message: 'Disk full' }],
    ['a plan', row({ type: 'plan', content: '{"id":"p","goal":"g","steps":[{"id":"1","description":"d"}]}' }), { type: 'plan', plan: { id: 'p', goal: 'g', steps: [{ id: '1', description: 'd', status: 'pending' }] } }],
    ['a plan that does not parse', row({ type: 'plan', content: '{oops' }), null],
    ['another type', row({ type: 'thinking', content: 'x' }), { type: 'thinking' }],
  ])('%s', (_case, stored, message) => {
    expect(messageFromRow(stored)).toEqual(message)
  })

  it('builds the continuation history from the history rows only, errors by their stored text', () => {
    const rows = [
      row({ type: 'user', content: 'q', attachments: '[{"id":"a","path":"/x.png"}]' }),
      row({ type: 'plan', content: '{"id":"p","goal":"g","steps":[]}' }),
      row({ type: 'error', error_message: 'Disk full' }),
      row({ type: 'text', content: 'a' }),
    ]
    expect(historyFromRows(rows)).toEqual([
      { type: 'user', content: 'q' },
      { type: 'error', message: 'Disk full' },
      { type: 'text', content: 'a' },
    ])
  })
})

describe('plan progress', () => {
  it.each([
    [1, 2, 3, 0],
    [2, 2, 3, 1],
    [6, 6, 3, 2],
    [10, 10, 3, 2],
    [3, 12, 2, 0],
    [9, 12, 2, 1],
  ])('%i of %i calls over %i steps is step %i', (finished, calls, steps, index) => {
    expect(planProgressIndex(finished, calls, steps)).toBe(index)
  })
})
