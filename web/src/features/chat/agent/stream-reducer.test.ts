import { describe, expect, it } from 'vitest'
import {
  afterDone,
  countOutcome,
  impliedResult,
  initialAgentState,
  isSkillLaunch,
  messageOf,
  newStreamTally,
  planAfterResult,
  retryDelayFor,
  rowOf,
  withTextDelta,
  withTextFinal,
} from './stream-reducer'
import type { AgentMessage, Plan } from './types'

const RETRYABLE = { code: 'UPSTREAM_BUSY', category: 'provider', retryable: true, userMessageKey: 'busy' }

function plan(steps: number): Plan {
  return { id: 'p', goal: 'g', steps: Array.from({ length: steps }, (_, index) => ({ id: `s${index}`, description: `step ${index}` })) }
}

describe('streamed text', () => {
  it('grows the text arriving under one id and starts a new one under another', () => {
    let messages: AgentMessage[] = [{ type: 'user', content: 'hi' }]
    messages = withTextDelta(messages, 'm1', 'Hel')
    messages = withTextDelta(messages, 'm1', 'lo')
    messages = withTextDelta(messages, 'm2', 'Next')
    expect(messages).toEqual([
      { type: 'user', content: 'hi' },
      { type: 'text', content: 'Hello', messageId: 'm1', isStreaming: false },
      { type: 'text', content: 'Next', messageId: 'm2', isStreaming: true },
    ])
  })

  it('lets the final text replace what was streamed under its id, or stand on its own', () => {
    const streamed: AgentMessage[] = [
      { type: 'text', content: 'Hel', messageId: 'm1', isStreaming: true },
      { type: 'tool_use', name: 'Read' },
    ]
    expect(withTextFinal(streamed, 'Hello.', 'm1')[0]).toEqual({ type: 'text', content: 'Hello.', messageId: 'm1', isStreaming: false })
    expect(withTextFinal(streamed, 'Other', 'm9').slice(-1)).toEqual([{ type: 'text', content: 'Other', messageId: 'm9', isStreaming: false }])
    const unnamed = withTextFinal(streamed, 'Plain', undefined)
    expect(unnamed[0].isStreaming).toBe(false)
    expect(unnamed.at(-1)).toEqual({ type: 'text', content: 'Plain' })
  })
})

describe('events as messages', () => {
  it.each([
    ['direct answer as text', { type: 'direct_answer', content: 'yes' }, { type: 'text', content: 'yes' }],
    ['result by its effective subtype', { type: 'result', subtype: 'success', cost: 1 }, { type: 'result', subtype: 'success', content: 'success', cost: 1 }],
    ['error without a structured error', { type: 'error', message: 'boom', error: { code: 5 } }, { type: 'error', message: 'boom' }],
    ['anything else as it came', { type: 'tool_use', id: 't1', name: 'Read' }, { type: 'tool_use', id: 't1', name: 'Read' }],
  ])('%s', (_, event, expected) => {
    expect(messageOf(event)).toEqual(expected)
  })

  it('retries a retryable error only while tries are left', () => {
    const error: AgentMessage = { type: 'error', message: 'x', error: RETRYABLE }
    expect(retryDelayFor(error, { attempt: 0, retries: 1 })).toBe(300)
    expect(retryDelayFor({ ...error, error: { ...RETRYABLE, code: 'PROVIDER_MODEL_ROUTING_TRANSIENT' } }, { attempt: 0, retries: 1 })).toBe(1000)
    expect(retryDelayFor(error, { attempt: 1, retries: 1 })).toBeNull()
    expect(retryDelayFor({ ...error, error: { ...RETRYABLE, retryable: false } }, { attempt: 0, retries: 1 })).toBeNull()
    expect(retryDelayFor({ type: 'text', content: 'x' }, { attempt: 0, retries: 1 })).toBeNull()
  })

  it('stores a tool call, a tool result and a structured error in their columns', () => {
    expect(rowOf('t', { type: 'tool_use', id: 'u1', name: 'Write', input: { path: 'a' } })).toMatchObject({
      task_id: 't',
      tool_name: 'Write',
      tool_input: '{"path":"a"}',
      tool_use_id: 'u1',
      content: null,
    })
    const structured = { type: 'tool_result', toolUseId: 'u1', output: { ok: true } } as unknown as AgentMessage
    expect(rowOf('t', structured)).toMatchObject({ tool_output: '{"ok":true}', tool_use_id: 'u1' })
    expect(rowOf('t', { type: 'error', message: 'shown', error: RETRYABLE }).error_message).toBe(JSON.stringify(RETRYABLE))
    expect(rowOf('t', { type: 'error', message: 'plain' }).error_message).toBe('plain')
  })
})

describe('the tally of a run', () => {
  it('ends in the outcome of its result, or in one implied by whether it produced anything', () => {
    const tally = newStreamTally()
    expect(impliedResult(tally)).toEqual({ type: 'result', subtype: 'error_during_execution', content: 'error_during_execution' })
    tally.producedOutput = true
    expect(impliedResult(tally).subtype).toBe('success')
    countOutcome(tally, { type: 'result', subtype: 'error_max_turns' })
    expect(tally).toMatchObject({ subtype: 'error_max_turns', finalStatus: 'error', sawOutcome: true })
    countOutcome(tally, { type: 'result', subtype: 'success' })
    expect(tally.finalStatus).toBe('completed')
  })

  it('moves the plan on with each counted tool result', () => {
    const tally = newStreamTally()
    tally.callCount = 2
    expect(planAfterResult(null, tally)).toBeNull()
    const moved = planAfterResult(plan(2), tally)
    expect(tally.countedResults).toBe(2)
    expect(moved?.steps.map((step) => step.status)).not.toEqual([undefined, undefined])
  })

  it('does not count a skill that only says it is launching', () => {
    expect(isSkillLaunch('Skill', { type: 'tool_result', output: ' Launching skill: pdf' })).toBe(true)
    expect(isSkillLaunch('Skill', { type: 'tool_result', output: 'Launching skill: pdf', isError: true })).toBe(false)
    expect(isSkillLaunch('Read', { type: 'tool_result', output: 'Launching skill: pdf' })).toBe(false)
  })

  it('finishes the plan with the run on the done event', () => {
    const running = { ...initialAgentState(), isRunning: true, plan: plan(2), messages: [{ type: 'text', content: 'x', isStreaming: true }] }
    expect(afterDone(running, 'completed')).toMatchObject({ isRunning: false, pendingPermission: null, messages: [{ isStreaming: false }] })
    expect(afterDone(running, 'completed').plan?.steps.every((step) => step.status === 'completed')).toBe(true)
    expect(afterDone(running, 'error').plan?.steps.every((step) => step.status === 'failed')).toBe(true)
    expect(afterDone(running, null).plan).toBeUndefined()
  })
})
