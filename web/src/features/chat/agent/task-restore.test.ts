import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeDeps, RecordingDatabase, ScriptedServer } from '../../../test/agent-fakes'
import { addBackgroundTask, getBackgroundTask, resetBackgroundTasksForTesting } from '../../../services/background-tasks'
import { FIRST_SCREEN_ROWS, HEAD_CHARS } from './restore'
import type { AgentMessage } from './types'
import { AgentSession } from './session'

let db: RecordingDatabase
let loadedRefs: string[]
let session: AgentSession

const plan = JSON.stringify({ id: 'p1', goal: 'Notes', steps: [{ id: 's1', description: 'Write', status: 'pending' }, { id: 's2', description: 'Check' }] })

beforeEach(() => {
  db = new RecordingDatabase()
  loadedRefs = []
  session = new AgentSession(fakeDeps(new ScriptedServer(), db, [], loadedRefs))
})

afterEach(() => {
  vi.useRealTimers()
  resetBackgroundTasksForTesting()
})

async function seed(status: string) {
  await db.createTask({ id: 't1', session_id: 's1', task_index: 1, prompt: 'Write notes' })
  await db.updateTask('t1', { status })
  await db.createMessage({ task_id: 't1', type: 'user', content: 'Write notes' })
  await db.createMessage({ task_id: 't1', type: 'plan', content: plan })
}

function background(controller = new AbortController()) {
  addBackgroundTask({ taskId: 't1', sessionId: 'srv-1', abortController: controller, isRunning: true, prompt: 'Write notes' })
  return controller
}

const stepStatuses = () => {
  const shown = session.getSnapshot().messages.find((message) => message.type === 'plan')
  return shown?.plan?.steps.map((step) => step.status)
}

describe('restoring the history', () => {
  it.each([
    ['the approval stored the plan again', [{ type: 'plan', content: plan }]],
    ['the execution stored its first tool call', [{ type: 'tool_use', tool_name: 'WebSearch', tool_input: '{}', tool_use_id: 'u1' }]],
  ])('never offers an approved plan again: %s', async (_case, after) => {
    await seed('running')
    for (const row of after) await db.createMessage({ task_id: 't1', ...row })
    await session.loadTask('t1')
    await session.loadMessages('t1')
    expect(session.getSnapshot()).toMatchObject({ phase: 'idle', plan: null, isRunning: false })
  })

  it('marks the last text of a stopped task as stopped', async () => {
    await seed('stopped')
    await db.createMessage({ task_id: 't1', type: 'text', content: 'Half an `answ' })
    await session.loadTask('t1')
    await session.loadMessages('t1')
    expect(session.getSnapshot().messages.at(-1)).toMatchObject({ type: 'text', stopped: true })
  })

  it.each([
    ['completed', ['completed', 'completed'], 'idle', false],
    ['stopped', ['cancelled', 'cancelled'], 'idle', false],
    ['running', ['pending', 'pending'], 'awaiting_approval', true],
  ])('a %s task', async (status, steps, phase, keepsPlan) => {
    await seed(status)
    await session.loadTask('t1')
    await session.loadMessages('t1')
    expect(stepStatuses()).toEqual(steps)
    expect(session.getSnapshot().phase).toBe(phase)
    expect(Boolean(session.getSnapshot().plan)).toBe(keepsPlan)
  })

  it.each([
    ['its execution had started', [{ type: 'plan', content: plan }, { type: 'tool_use', tool_name: 'Bash', tool_input: '{}', tool_use_id: 'u1' }], true],
    ['its plan waits for approval', [], false],
    ['its result is stored', [{ type: 'plan', content: plan }, { type: 'result', subtype: 'error_max_turns' }], false],
  ])('a task left running with no run of it in the page, when %s', async (_case, rows, interrupted) => {
    await seed('running')
    for (const row of rows) await db.createMessage({ task_id: 't1', ...row })
    await session.loadTask('t1')
    await session.loadMessages('t1')
    expect(db.tasks.get('t1')?.status).toBe(interrupted ? 'stopped' : 'running')
    expect(session.getSnapshot().messages.at(-1)?.type === 'notice').toBe(interrupted)
    if (interrupted) {
      expect(session.getSnapshot()).toMatchObject({ isRunning: false, phase: 'idle', plan: null })
      expect(stepStatuses()).toEqual(['cancelled', 'cancelled'])
      // Opened again, it is a stopped task with one notice.
      await session.loadMessages('t1')
      expect(session.getSnapshot().messages.filter((message) => message.type === 'notice')).toHaveLength(1)
    }
  })

  it('an entry with an aborted controller shows the history, not running, and is removed', async () => {
    await seed('running')
    const controller = background()
    controller.abort()
    await session.loadMessages('t1')
    expect(session.getSnapshot()).toMatchObject({ isRunning: false, phase: 'idle' })
    expect(session.getSnapshot().messages).toHaveLength(2)
    expect(getBackgroundTask('t1')).toBeUndefined()
    expect(session.isPolling).toBe(false)
  })

  it('a renamed task keeps what its first run was asked', async () => {
    await seed('completed')
    await db.updateTask('t1', { prompt: '新名字' })
    await session.loadTask('t1')
    await session.loadMessages('t1')
    expect(session.getSnapshot().initialPrompt).toBe('Write notes')
    expect(session.getSnapshot().messages.filter((message) => message.type === 'user').map((message) => message.content)).toEqual(['Write notes'])
  })

  it('opening the same task again keeps its run in the session', async () => {
    await seed('running')
    await session.loadTask('t1')
    await session.loadMessages('t1')
    await session.loadTask('t1')
    expect(getBackgroundTask('t1')).toBeUndefined()
  })
})

describe('following a background run', () => {
  it('reads new rows each second and stops on a final status', async () => {
    vi.useFakeTimers()
    await seed('running')
    background()
    await session.loadMessages('t1')
    expect(session.getSnapshot()).toMatchObject({ isRunning: true, phase: 'executing', plan: null })
    // Restored from the background: the stored plan keeps its own steps.
    expect(stepStatuses()).toEqual(['pending', 'pending'])

    await db.createMessage({ task_id: 't1', type: 'text', content: 'Working' })
    await vi.advanceTimersByTimeAsync(1000)
    expect(session.getSnapshot().messages).toHaveLength(3)

    await db.updateTask('t1', { status: 'completed' })
    await db.createMessage({ task_id: 't1', type: 'text', content: 'Late row' })
    await vi.advanceTimersByTimeAsync(1000)
    expect(session.getSnapshot()).toMatchObject({ isRunning: false, phase: 'idle' })
    expect(session.getSnapshot().messages).toHaveLength(3)
    expect(session.isPolling).toBe(false)
  })

  it('stops after 300 quiet polls, but an open tool call keeps it waiting', async () => {
    vi.useFakeTimers()
    await seed('running')
    await db.createMessage({ task_id: 't1', type: 'tool_use', tool_use_id: 'tu_1', tool_name: 'Bash' })
    background()
    await session.loadMessages('t1')
    await vi.advanceTimersByTimeAsync(400_000)
    expect(session.isPolling).toBe(true)

    await db.createMessage({ task_id: 't1', type: 'tool_result', tool_use_id: 'tu_1', tool_output: 'ok' })
    await vi.advanceTimersByTimeAsync(1000)
    await vi.advanceTimersByTimeAsync(299_000)
    expect(session.isPolling).toBe(true)
    await vi.advanceTimersByTimeAsync(1000)
    expect(session.isPolling).toBe(false)
    expect(session.getSnapshot()).toMatchObject({ isRunning: false, phase: 'idle' })
  })

  it('stops when the run is aborted', async () => {
    vi.useFakeTimers()
    await seed('running')
    const controller = background()
    await session.loadMessages('t1')
    controller.abort()
    await vi.advanceTimersByTimeAsync(1000)
    expect(session.isPolling).toBe(false)
    expect(session.getSnapshot().isRunning).toBe(false)
  })
})

describe('stored attachments', () => {
  it('are read once and kept across polls', async () => {
    vi.useFakeTimers()
    await seed('running')
    const refs = [{ id: 'a1', type: 'image', name: 'fig.png', mimeType: 'image/png', path: '/home/tester/.lumendesk/sessions/s1/fig.png' }]
    await db.createMessage({ task_id: 't1', type: 'user', content: 'Look', attachments: JSON.stringify(refs) })
    background()
    await session.loadMessages('t1')
    const user = () => session.getSnapshot().messages.filter((message) => message.type === 'user')[1]
    expect(user().attachments?.[0]).toMatchObject({ isLoading: true, data: '' })
    await vi.advanceTimersByTimeAsync(0)
    expect(user().attachments?.[0]).toMatchObject({ isLoading: false, data: 'data:image/png;base64,AA==' })
    await vi.advanceTimersByTimeAsync(3000)
    expect(user().attachments?.[0]).toMatchObject({ isLoading: false, data: 'data:image/png;base64,AA==' })
    expect(loadedRefs).toEqual([refs[0].path])
  })
})

describe('a history longer than the first screen', () => {
  const question = (index: number) => ({ type: 'user', content: `Question ${index}` })
  const answer = (index: number) => ({ type: 'text', content: `Answer ${index}` })
  const turns = (count: number) => Array.from({ length: count }, (_, index) => (index % 2 ? answer(index) : question(index)))

  async function store(status: string, rows: object[]) {
    await db.createTask({ id: 't1', session_id: 's1', task_index: 1, prompt: 'Long work' })
    await db.updateTask('t1', { status })
    for (const row of rows) await db.createMessage({ task_id: 't1', type: 'text', ...row })
  }

  // Holds the read of the rest until `release` is called.
  function holdRest() {
    let release!: () => void
    const held = new Promise<void>((resolve) => (release = resolve))
    db.beforeRead = async (range) => {
      if (range.afterId !== undefined) await held
    }
    return () => release()
  }

  const contents = () => session.getSnapshot().messages.map((message) => message.content)

  it('shows the first rows from a short read, then puts the rest after them once', async () => {
    await store('completed', turns(450))
    const release = holdRest()
    let shownAt: (string | undefined)[] | null = null
    await session.loadTask('t1')
    const opening = session.loadMessages('t1', () => (shownAt = contents()))
    await vi.waitFor(() => expect(shownAt).not.toBeNull())
    expect(shownAt).toEqual(turns(FIRST_SCREEN_ROWS + 1).map((row) => row.content))
    expect(session.getSnapshot().historyPending).toBe(true)
    const firstScreen = session.getSnapshot().messages

    release()
    await opening
    expect(contents()).toEqual(turns(450).map((row) => row.content))
    // The rows drawn before the rest came stay the same objects.
    firstScreen.forEach((message, index) => expect(session.getSnapshot().messages[index]).toBe(message))
    expect(session.getSnapshot().historyPending).toBe(false)
    expect(db.reads).toEqual([
      { taskId: 't1', limit: FIRST_SCREEN_ROWS + 1, headChars: HEAD_CHARS },
      { taskId: 't1', afterId: FIRST_SCREEN_ROWS + 1 },
    ])
  })

  it('reads a task of a screenful once', async () => {
    await store('completed', turns(FIRST_SCREEN_ROWS))
    await session.loadTask('t1')
    await session.loadMessages('t1')
    expect(contents()).toHaveLength(FIRST_SCREEN_ROWS)
    expect(db.reads).toHaveLength(1)
  })

  const filler = Array.from({ length: 250 }, (_, index) => answer(index))
  const pending = (id: string) => JSON.stringify({ id, goal: 'Again', steps: [{ id: 's1', description: 'Do', status: 'pending' }] })
  it.each([
    ['the first question comes after the first screen', 'completed', [...filler, question(1)], { initialPrompt: 'Question 1' }],
    ['a stopped task ends with a text after the first screen', 'stopped', [question(0), ...filler], { stoppedAt: [250] }],
    ['a plan of the first screen stored again at the end was approved', 'error', [question(0), { type: 'plan', content: pending('p1') }, ...filler, { type: 'plan', content: pending('p1') }], { phase: 'idle' }],
    ['a plan at the end waits for approval', 'error', [question(0), ...filler, { type: 'plan', content: pending('p2') }], { phase: 'awaiting_approval' }],
  ])('takes what needs the whole history from it: %s', async (_case, status, rows, expected) => {
    await store(status, rows)
    await session.loadTask('t1')
    await session.loadMessages('t1')
    const state = session.getSnapshot()
    expect(state.messages).toHaveLength(rows.length)
    if ('initialPrompt' in expected) expect(state.initialPrompt).toBe(expected.initialPrompt)
    if ('stoppedAt' in expected) expect(state.messages.flatMap((message, index) => (message.stopped ? [index] : []))).toEqual(expected.stoppedAt)
    if ('phase' in expected) expect(state.phase).toBe(expected.phase)
  })

  it('ends a long run that was cut off from its whole history, read at once', async () => {
    await store('running', [question(0), { type: 'plan', content: plan }, ...filler])
    await session.loadTask('t1')
    await session.loadMessages('t1')
    expect(db.tasks.get('t1')?.status).toBe('stopped')
    expect(session.getSnapshot().messages.map((message) => message.type).slice(-2)).toEqual(['text', 'notice'])
    expect(stepStatuses()).toEqual(['cancelled', 'cancelled'])
    expect(db.reads[0]).toEqual({ taskId: 't1' })
  })

  it('drops the rest of a task the page has left', async () => {
    await store('completed', turns(300))
    await db.createTask({ id: 't2', session_id: 's1', task_index: 2, prompt: 'Short' })
    await db.updateTask('t2', { status: 'completed' })
    await db.createMessage({ task_id: 't2', type: 'user', content: 'Short' })
    const release = holdRest()
    await session.loadTask('t1')
    const opening = session.loadMessages('t1')
    await vi.waitFor(() => expect(session.getSnapshot().historyPending).toBe(true))
    await session.loadTask('t2')
    await session.loadMessages('t2')
    release()
    await opening
    expect(contents()).toEqual(['Short'])
    expect(session.getSnapshot().historyPending).toBe(false)
  })
})

describe('a long answer among the first rows', () => {
  const long = Array.from({ length: 2000 }, (_, index) => `- Line ${index + 1}: $x_{${index + 1}}$`).join('\n')

  async function store(rows: { type: string; content: string }[]) {
    await db.createTask({ id: 't1', session_id: 's1', task_index: 1, prompt: 'Long answer' })
    await db.updateTask('t1', { status: 'completed' })
    for (const row of rows) await db.createMessage({ task_id: 't1', ...row })
  }

  const texts = () => session.getSnapshot().messages.filter((message) => message.type === 'text')

  it('draws the first screen from its first lines, then shows the whole text once read', async () => {
    await store([{ type: 'user', content: 'Make a list' }, { type: 'text', content: long }, { type: 'text', content: 'Short' }])
    let firstScreen: AgentMessage[] | null = null
    let pendingThen = false
    await session.loadTask('t1')
    await session.loadMessages('t1', () => {
      firstScreen = session.getSnapshot().messages
      pendingThen = session.getSnapshot().historyPending
    })
    const [head, short] = firstScreen!.filter((message) => message.type === 'text')
    expect(head.content!.length).toBeLessThanOrEqual(HEAD_CHARS)
    expect(head.content!.endsWith('\n')).toBe(true)
    expect(long.startsWith(head.content!)).toBe(true)
    expect(head.fullLength).toBe(long.length)
    expect(short).toEqual({ type: 'text', content: 'Short' })
    expect(pendingThen).toBe(true)
    expect(texts()).toEqual([
      { type: 'text', content: long },
      { type: 'text', content: 'Short' },
    ])
    expect(session.getSnapshot().historyPending).toBe(false)
    expect(db.reads).toEqual([
      { taskId: 't1', limit: FIRST_SCREEN_ROWS + 1, headChars: HEAD_CHARS },
      { taskId: 't1', limit: FIRST_SCREEN_ROWS + 1 },
    ])
  })

  it.each([
    ['a plan among the rows', [{ type: 'plan', content: plan }, { type: 'text', content: long }]],
    ['a long text that may be a plan', [{ type: 'text', content: `{"type": "plan", "plan": ${JSON.stringify(long)}}` }]],
  ])('draws the first screen from whole rows with %s', async (_case, rows) => {
    await store([{ type: 'user', content: 'Make a list' }, ...rows])
    let firstScreen: AgentMessage[] | null = null
    await session.loadTask('t1')
    await session.loadMessages('t1', () => (firstScreen = session.getSnapshot().messages))
    expect(firstScreen!.filter((message) => message.fullLength !== undefined)).toEqual([])
    expect(firstScreen).toBe(session.getSnapshot().messages)
  })

  it('shows the rest of a long history after the whole first rows, the history pending until then', async () => {
    const rows = [{ type: 'user', content: 'Question 0' }, { type: 'text', content: long }]
    for (let index = 2; index < FIRST_SCREEN_ROWS + 50; index++) rows.push(index % 2 ? { type: 'text', content: `Answer ${index}` } : { type: 'user', content: `Question ${index}` })
    await store(rows)
    const pending: boolean[] = []
    db.beforeRead = async () => void pending.push(session.getSnapshot().historyPending)
    await session.loadTask('t1')
    await session.loadMessages('t1')
    expect(pending).toEqual([false, true, true])
    expect(session.getSnapshot().messages.map((message) => message.content)).toEqual(rows.map((row) => row.content))
    expect(session.getSnapshot().historyPending).toBe(false)
  })
})
