import { describe, expect, it } from 'vitest'
import type { AgentMessage } from '../../agent'
import { buildDisplayItems, UNTITLED_GROUP, type DisplayItem } from './display-items'

const text = (content: string): AgentMessage => ({ type: 'text', content })
const use = (name: string, id?: string, input: unknown = {}): AgentMessage => ({ type: 'tool_use', name, id, input })
const result = (toolUseId: string | undefined, output: string): AgentMessage => ({ type: 'tool_result', toolUseId, output })

// A compact picture of the items: "T:<text>" for rows, "G:<title>[tool=result,...]" for groups.
function outline(items: DisplayItem[]): string[] {
  return items.map((item) => {
    if (item.kind === 'single') return `${item.message.type}:${String(item.message.content ?? item.message.subtype ?? item.message.message ?? '')}`
    const tools = item.tools.map((tool) => `${tool.message.name}#${tool.globalIndex}=${tool.result?.output ?? '-'}`).join(',')
    return `G:${item.title}${item.summaryMessage ? '*' : ''}[${tools}]${item.isCompleted ? '' : '…'}`
  })
}

const SIXTY = 'x'.repeat(60)

describe('display items', () => {
  it.each<[string, AgentMessage[], boolean, string[]]>([
    [
      'a short text titles the group of the calls after it',
      [{ type: 'user', content: 'go' }, text('Reading files'), use('Read', 'a'), result('a', 'one'), use('Bash', 'b'), result('b', 'two'), text('Done.')],
      false,
      ['user:go', 'G:Reading files*[Read#1=one,Bash#2=two]', 'text:Done.'],
    ],
    ['exactly 60 characters is still a title', [text(SIXTY), use('Read', 'a')], false, [`G:${SIXTY}*[Read#1=-]`]],
    [
      '61 characters or two lines stay a row before an untitled group',
      [text(`${SIXTY}y`), use('Read', 'a'), text('two\nlines'), use('Glob', 'b')],
      true,
      [`text:${SIXTY}y`, `G:${UNTITLED_GROUP}[Read#1=-]`, 'text:two\nlines', `G:${UNTITLED_GROUP}[Glob#2=-]…`],
    ],
    [
      'repeated texts and raw plan objects are dropped',
      [text('Same'), text('Same'), use('Read', 'a'), text('Same'), text('{"type":"plan","goal":"x"}')],
      false,
      ['G:Same*[Read#1=-]'],
    ],
    [
      'the head of a longer text is never taken for a repeat or a plan',
      [text('Same'), { ...text('Same'), fullLength: 9000 }, { ...text('{"type":"plan","goal":"x"'), fullLength: 9000 }, text('Same')],
      false,
      ['text:Same', 'text:Same', 'text:{"type":"plan","goal":"x"', 'text:Same'],
    ],
    [
      'only the last plan and the last result count',
      [
        { type: 'plan', plan: { id: '1', goal: 'old', steps: [] } },
        { type: 'plan', plan: { id: '2', goal: 'new', steps: [] } },
        { type: 'result', subtype: 'error_max_turns' },
        text('more'),
        { type: 'result', subtype: 'success' },
      ],
      false,
      ['plan:', 'text:more', 'result:success'],
    ],
    [
      'results pair by id even out of order; a call without an id takes the next id-less result',
      [use('Read', 'a'), use('Bash', 'b'), result('b', 'bash out'), result('a', 'read out'), use('Grep'), result(undefined, 'grep out')],
      false,
      [`G:${UNTITLED_GROUP}[Read#1=read out,Bash#2=bash out,Grep#3=grep out]`],
    ],
    [
      'a running call never takes a later result',
      [use('Read', 'a'), use('Bash', 'b'), result('b', 'bash out')],
      true,
      [`G:${UNTITLED_GROUP}[Read#1=-,Bash#2=bash out]…`],
    ],
    [
      'errors, users and unnamed calls',
      [use('Read', 'a'), { type: 'error', message: 'boom' }, { type: 'tool_use', id: 'n' }, { type: 'permission_request' }, text('')],
      true,
      [`G:${UNTITLED_GROUP}[Read#1=-]`, 'error:boom'],
    ],
  ])('%s', (_name, messages, isRunning, expected) => {
    expect(outline(buildDisplayItems(messages, isRunning))).toEqual(expected)
  })
})
