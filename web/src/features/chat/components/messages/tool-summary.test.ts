import { describe, expect, it } from 'vitest'
import type { AgentMessage } from '../../agent'
import { detailOutput, skillRunStatus, summarizeToolResult, toolArgumentSummary, toolDisplayName } from './tool-summary'
import { toolState } from './ToolMessage'

const ok = (output: string): AgentMessage => ({ type: 'tool_result', output })
const failed = (output: string): AgentMessage => ({ type: 'tool_result', output, isError: true })

describe('tool summaries', () => {
  it.each<[string | undefined, AgentMessage | undefined, string, boolean]>([
    ['Bash', undefined, 'Running...', false],
    ['Skill', undefined, '技能执行中', false],
    ['Bash', ok('single line'), 'single line', false],
    ['Bash', ok('a\n\nb\nc\n'), '3 lines of output', false],
    ['Bash', ok(`${'z'.repeat(81)}`), `${'z'.repeat(80)}...`, false],
    ['Read', ok('1\n2'), 'Read 2 lines', false],
    ['Write', ok('x'), 'File created successfully', false],
    ['Edit', ok('x'), 'File modified successfully', false],
    ['Grep', ok('a.ts\nb.ts'), 'Found matches in 2 files', false],
    ['Glob', ok('a'), 'Found 1 files', false],
    ['WebFetch', ok('12345'), 'Fetched 5 characters', false],
    ['WebSearch', ok('r'), 'Search completed', false],
    ['TodoWrite', ok('r'), 'Todo list updated', false],
    ['Task', ok('r'), 'Subtask completed', false],
    ['mcp__x__y', ok('a\nb'), '2 lines', false],
    ['Read', ok('   '), '(No content)', false],
    ['Read', failed('<tool_use_error>  File does not exist. </tool_use_error>'), 'File does not exist.', true],
    ['Bash', failed('\n  exit 1\nmore'), '  exit 1', false],
    ['Bash', failed(''), 'Error occurred', false],
    ['Skill', ok('LAUNCHING SKILL: pdf'), '技能已启动，等待执行与验证', true],
    ['Skill', ok('report verified'), 'report verified', false],
  ])('%s with %j reads %j', (name, result, summary, isWarning) => {
    const shown = summarizeToolResult(name, result, '技能')
    expect(shown.summary).toBe(summary)
    expect(shown.isWarning).toBe(isWarning)
  })

  it.each<[string | undefined, unknown, string]>([
    ['Bash', { command: 'ls -la' }, 'ls -la'],
    ['Read', { file_path: '/a/b.txt' }, '/a/b.txt'],
    ['Grep', { pattern: 'x'.repeat(61) }, `${'x'.repeat(60)}...`],
    ['Skill', { skill: 'pdf', args: '--fast' }, 'pdf --fast'],
    ['Skill', { args: 'only' }, 'only'],
    ['TodoWrite', { todos: [] }, ''],
    ['Bash', 'not an object', ''],
  ])('argument of %s', (name, input, expected) => {
    expect(toolArgumentSummary(name, input)).toBe(expected)
  })

  it('names tools and states', () => {
    expect(toolDisplayName('Skill', '技能')).toBe('技能')
    expect(toolDisplayName(undefined, '技能')).toBe('Tool')
    const call: AgentMessage = { type: 'tool_use', name: 'Read' }
    expect(toolState(call, undefined, true, false)).toBe('running')
    expect(toolState(call, undefined, false, false)).toBe('idle')
    expect(toolState(call, failed('no such file'), false, true)).toBe('warning')
    expect(toolState({ type: 'tool_use', name: 'Bash' }, failed('boom'), false, false)).toBe('failed')
    expect(toolState(call, ok('x'), false, false)).toBe('done')
  })

  it.each<[AgentMessage | undefined, boolean, string]>([
    [undefined, true, 'running'],
    [failed('x'), false, 'failed'],
    [ok('  Launching Skill: pdf'), false, 'started'],
    [ok('验收通过'), false, 'verified'],
    [ok('Validation passed'), false, 'verified'],
    [ok('done'), false, 'completed'],
  ])('skill status of %j', (result, running, status) => {
    expect(skillRunStatus(result, running)).toBe(status)
  })

  it('cuts the detail output after 10,000 characters', () => {
    expect(detailOutput('a'.repeat(10_000))).toBe('a'.repeat(10_000))
    expect(detailOutput('a'.repeat(10_001))).toBe(`${'a'.repeat(10_000)}\n\n... (truncated)`)
  })
})
