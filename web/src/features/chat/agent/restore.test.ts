import { describe, expect, it } from 'vitest'
import type { MessageRecord } from '../../../storage/database'
import { messageRow } from '../../../test/agent-fakes'
import { hasOpenToolCall, messagesFromRows, restoredPlan, type RestoreOptions } from './restore'
import type { MessageAttachment } from './types'

let nextId = 1
function row(type: string, fields: Partial<MessageRecord> = {}): MessageRecord {
  return messageRow({ id: nextId++, type, ...fields })
}

const PLAN = JSON.stringify({ id: 'p1', goal: 'g', steps: [{ id: 's1', description: 'one' }] })
const OPEN: RestoreOptions = { taskIsCompleted: false, taskIsStopped: false, isRestoringFromBackground: false }
const IMAGE = { id: 'a1', type: 'image' as const, name: 'cat.png', path: '/data/sessions/s/cat.png', mimeType: 'image/png' }

describe('restoring stored rows', () => {
  it('offers the last plan again only while it was neither approved nor finished', () => {
    const waiting = [row('user', { content: 'do it' }), row('plan', { content: PLAN })]
    expect(restoredPlan(waiting, OPEN)).toMatchObject({ phase: 'awaiting_approval', plan: { id: 'p1' } })
    const cases: [string, MessageRecord[], RestoreOptions][] = [
      ['approved: stored twice', [...waiting, row('plan', { content: PLAN })], OPEN],
      ['approved: its execution followed', [...waiting, row('tool_use', { tool_use_id: 'u1' })], OPEN],
      ['completed task', waiting, { ...OPEN, taskIsCompleted: true }],
      ['stopped task', waiting, { ...OPEN, taskIsStopped: true }],
      ['no plan', [row('user', { content: 'hi' })], OPEN],
    ]
    for (const [label, rows, options] of cases) expect(restoredPlan(rows, options), label).toEqual({ plan: null, phase: 'idle' })
  })

  it('marks the plan and the last text of a stopped task', () => {
    const rows = [row('plan', { content: PLAN }), row('text', { content: 'half' })]
    const { messages } = messagesFromRows(rows, { ...OPEN, taskIsStopped: true }, new Map())
    expect(messages[0].plan?.steps[0].status).toBe('cancelled')
    expect(messages[1]).toMatchObject({ type: 'text', content: 'half', stopped: true })
    const following = messagesFromRows(rows, { ...OPEN, taskIsStopped: true, isRestoringFromBackground: true }, new Map())
    expect(following.messages[1].stopped).toBeUndefined()
  })

  it('shows stored files as placeholders to read, unless read before', () => {
    const stored = row('user', { content: 'look', attachments: JSON.stringify([IMAGE]) })
    const fresh = messagesFromRows([stored], OPEN, new Map())
    expect(fresh.messages[0].attachments).toEqual([{ ...IMAGE, data: '', isLoading: true }])
    expect(fresh.loadTasks).toEqual([{ messageIndex: 0, refs: [IMAGE] }])

    const read: MessageAttachment = { ...IMAGE, data: 'data:image/png;base64,AA==', isLoading: false }
    const again = messagesFromRows([stored], OPEN, new Map([[`a1\u0000${IMAGE.path}`, read]]))
    expect(again.messages[0].attachments).toEqual([read])
    expect(again.loadTasks).toEqual([])

    // A reference without a file (an upload that was never copied) has
    // nothing to read; a list entry that is no reference is left out.
    const unread = { ...IMAGE, path: '' }
    const kept = messagesFromRows([row('user', { content: 'x', attachments: JSON.stringify([unread, null]) })], OPEN, new Map())
    expect(kept.messages[0].attachments).toEqual([{ id: 'a1', type: 'image', name: 'cat.png', data: '', mimeType: 'image/png' }])
    expect(kept.loadTasks).toEqual([])
  })

  it('counts a tool call without its result as still open', () => {
    const call = row('tool_use', { tool_use_id: 'u1' })
    expect(hasOpenToolCall([call])).toBe(true)
    expect(hasOpenToolCall([call, row('tool_result', { tool_use_id: 'u1' })])).toBe(false)
    expect(hasOpenToolCall([row('text', { content: 'x' })])).toBe(false)
  })
})
