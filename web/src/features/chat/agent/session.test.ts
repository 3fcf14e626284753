import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { fakeDeps, line, RecordingDatabase, ScriptedServer, streamReply, type ScriptedStream } from '../../../test/agent-fakes'
import { resetPage } from '../../../test/native'
import { saveRemoteBootstrapCache } from '../../../services/account-session/account-credentials'
import type { BootstrapModels } from '../../../services/account-session/types'
import { resetBackgroundTasksForTesting } from '../../../services/background-tasks'
import { createDefaultSettings } from '../../../services/settings/model'
import { saveSettings } from '../../../services/settings/store'
import { FIRST_SCREEN_ROWS, HEAD_CHARS } from './restore'
import { buildConversation } from './conversation'
import { AgentSession, type StreamEnd } from './session'
import type { AgentSessionState, Plan } from './types'
import type { MessageRange } from '../../../storage/database'

const SENTINEL_KEY = 'sk-sentinel-7f3a9c'

const BOOTSTRAP: BootstrapModels = {
  base_url: 'https://models.example/v1',
  vendor: { vendor_code: 'lumen', name: 'Lumen', api_config: { claude_code_base_url: 'https://claude.example/v1/messages' } },
  groups: {
    text: [
      { model_code: 'claude-sonnet', model_name: 'Sonnet' },
      { model_code: 'lumen-text', model_name: 'Lumen' },
    ],
    image: [{ model_code: 'lumen-image' }],
  },
  tokens: [{ api_key: SENTINEL_KEY, groups: { text: [{ model_code: 'claude-sonnet' }, { model_code: 'lumen-text' }], image: [{ model_code: 'lumen-image' }] } }],
}

function useBootstrap(models: BootstrapModels | null = BOOTSTRAP) {
  void saveRemoteBootstrapCache(models ? { fetchedAt: 0, stale: false, data: { models } } : null)
}

let db: RecordingDatabase
let server: ScriptedServer
let sleeps: number[]
let session: AgentSession

beforeEach(() => {
  saveSettings({ ...createDefaultSettings(), genTextModel: 'lumen-text' })
  useBootstrap()
  db = new RecordingDatabase()
  server = new ScriptedServer()
  sleeps = []
  session = new AgentSession(fakeDeps(server, db, sleeps))
})

afterEach(async () => {
  resetBackgroundTasksForTesting()
  await resetPage()
})

const state = (): AgentSessionState => session.getSnapshot()
const shown = () => state().messages.map((message) => message.type)
const lines = (...events: object[]): ScriptedStream => ({ chunks: events.map(line) })

const write = { type: 'tool_use', id: 'tu_1', name: 'Write', input: { file_path: '/home/tester/notes.md', content: '# Notes' } }
const written = { type: 'tool_result', toolUseId: 'tu_1', output: 'File created successfully', isError: false }
const retryable = (code: string) => ({
  type: 'error',
  error: { code, category: 'provider', retryable: true, userMessageKey: 'temporaryUnavailable' },
  message: 'upstream busy',
})
const questions = [{ question: '报告使用哪种语言？', options: [{ label: '中文' }, { label: 'English' }] }]

// A visible task with a held-open run, as the task page has it.
async function openTask(taskId = 't1') {
  await db.createTask({ id: taskId, session_id: 's1', task_index: 1, prompt: 'Write notes' })
  await session.loadTask(taskId)
  await session.loadMessages(taskId)
}

describe('processStream', () => {
  interface Row {
    name: string
    script: ScriptedStream
    retry?: { attempt: number; retries: number }
    // Abort the run once the expected rows are stored (the stream stays open).
    abortOnceStored?: boolean
    end: StreamEnd | 'aborted'
    stored: string[]
    shown: string[]
    status?: string
  }
  const rows: Row[] = [
    {
      name: 'a successful run stores each finished message and records the written file',
      script: lines(
        { type: 'session', sessionId: 'sess_1' },
        { type: 'progress', key: 'thinking' },
        { type: 'text_delta', messageId: 'm1', delta: '好的，' },
        { type: 'text_delta', messageId: 'm1', delta: '开始。' },
        { type: 'text_final', messageId: 'm1', content: '好的，开始。' },
        write,
        written,
        { type: 'result', subtype: '', content: ' success ', cost: 0.02, duration: 1500 },
        { type: 'done' },
      ),
      end: { state: 'done' },
      stored: ['text', 'tool_use', 'tool_result', 'result:success'],
      shown: ['text', 'tool_use', 'tool_result', 'result'],
      status: 'completed',
    },
    {
      name: 'a run with no output makes up and shows error_during_execution',
      script: lines({ type: 'session', sessionId: 'sess_1' }, { type: 'done' }),
      end: { state: 'done' },
      stored: ['result:error_during_execution'],
      shown: ['result'],
      status: 'error',
    },
    {
      name: 'a body that ends after a tool result stores success without showing it',
      script: lines(write, written),
      end: { state: 'done' },
      stored: ['tool_use', 'tool_result', 'result:success'],
      shown: ['tool_use', 'tool_result'],
      status: 'completed',
    },
    {
      name: 'an aborted run stores no result',
      script: { ...lines({ type: 'text', content: 'working' }), hold: true },
      abortOnceStored: true,
      end: 'aborted',
      stored: ['text'],
      shown: ['text'],
    },
    {
      name: 'a retryable error with retries left asks for a retry after 300 ms, unseen and unstored',
      script: lines({ type: 'text', content: 'first' }, retryable('PROVIDER_TEMPORARY_UNAVAILABLE'), { type: 'done' }),
      retry: { attempt: 0, retries: 1 },
      end: { state: 'retry', delay: 300 },
      stored: ['text'],
      shown: ['text'],
    },
    {
      name: 'a transient routing error asks for the retry after 1000 ms',
      script: lines(retryable('PROVIDER_MODEL_ROUTING_TRANSIENT')),
      retry: { attempt: 0, retries: 1 },
      end: { state: 'retry', delay: 1000 },
      stored: [],
      shown: [],
    },
    {
      name: 'a retryable error without retries left is shown and stored',
      script: lines(retryable('PROVIDER_TEMPORARY_UNAVAILABLE'), { type: 'done' }),
      retry: { attempt: 1, retries: 1 },
      end: { state: 'done' },
      stored: ['error'],
      shown: ['error'],
      status: 'error',
    },
    {
      name: 'AskUserQuestion with questions pauses the run, shown but not stored',
      script: { ...lines({ type: 'session', sessionId: 'sess_9' }, { type: 'tool_use', id: 'tu_q', name: 'AskUserQuestion', input: { questions } }), hold: true },
      end: { state: 'done' },
      stored: [],
      shown: ['tool_use'],
    },
    {
      name: 'AskUserQuestion without a question list is an ordinary tool call',
      script: lines({ type: 'tool_use', id: 'tu_q', name: 'AskUserQuestion', input: {} }, { type: 'result', subtype: 'success' }, { type: 'done' }),
      end: { state: 'done' },
      stored: ['tool_use', 'result:success'],
      shown: ['tool_use', 'result'],
      status: 'completed',
    },
    {
      name: 'error_max_turns ends in the automatic continuation',
      script: lines({ type: 'text', content: 'partial' }, { type: 'result', subtype: 'error_max_turns', cost: 1, duration: 2 }, { type: 'done' }),
      end: { state: 'auto_continue' },
      stored: ['text', 'result:error_max_turns'],
      shown: ['text', 'result'],
      status: 'running',
    },
    {
      name: 'an unknown event type is shown and stored under its own type',
      script: lines({ type: 'thinking_summary', content: 'hm' }, { type: 'result', subtype: 'success' }, { type: 'done' }),
      end: { state: 'done' },
      stored: ['thinking_summary', 'result:success'],
      shown: ['thinking_summary', 'result'],
      status: 'completed',
    },
  ]

  it.each(rows)('$name', async (row) => {
    await openTask()
    const controller = new AbortController()
    if (row.abortOnceStored)
      void (async () => {
        while (db.rowKinds('t1').length < row.stored.length) await new Promise((resolve) => setTimeout(resolve, 5))
        controller.abort()
      })()
    const running = session.processStream(streamReply(row.script, controller.signal), 't1', controller, row.retry ?? { attempt: 0, retries: 1 })
    if (row.end === 'aborted') await expect(running).rejects.toThrow(/abort/i)
    else expect(await running).toEqual(row.end)
    expect(db.rowKinds('t1')).toEqual(row.stored)
    expect(shown()).toEqual(row.shown)
    expect(state().messages.some((message) => message.isStreaming)).toBe(false)
    if (row.status) expect(db.tasks.get('t1')?.status).toBe(row.status)
  })

  it('keeps streamed text, cost and the written file of a successful run', async () => {
    await openTask()
    const controller = new AbortController()
    await session.processStream(streamReply(rows[0].script, controller.signal), 't1', controller, { attempt: 0, retries: 1 })
    expect(state().messages[0]).toMatchObject({ type: 'text', content: '好的，开始。', messageId: 'm1', isStreaming: false })
    expect(state().messages[3]).toMatchObject({ subtype: 'success', content: 'success', cost: 0.02 })
    expect(db.results).toContainEqual({ taskId: 't1', type: 'result', cost: 0.02, duration: 1500, subtype: 'success' })
    expect(db.files).toEqual([{ task_id: 't1', name: 'notes.md', type: 'document', path: '/home/tester/notes.md', preview: '# Notes' }])
    expect(state().filesVersion).toBe(1)
    expect(db.messages[1]).toMatchObject({ tool_name: 'Write', tool_use_id: 'tu_1', tool_input: JSON.stringify(write.input) })
  })

  it('pausing for a question aborts the run, stops the server session and offers the questions', async () => {
    await openTask()
    const controller = new AbortController()
    const row = rows.find((candidate) => candidate.name.startsWith('AskUserQuestion with'))!
    await session.processStream(streamReply(row.script, controller.signal), 't1', controller, { attempt: 0, retries: 1 })
    expect(controller.signal.aborted).toBe(true)
    expect(state().isRunning).toBe(false)
    expect(state().pendingQuestion).toMatchObject({ toolUseId: 'tu_q', questions })
    expect(state().pendingQuestion?.id).toMatch(/^question_\d+$/)
    expect(server.sent.map((request) => request.path)).toEqual(['/agent/stop/sess_9'])
  })

  it('goes on storing and showing when every database write fails', async () => {
    await openTask()
    db.failing.add('createMessage').add('applyRunResultToTask').add('createFileRecord')
    const errors = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const controller = new AbortController()
    expect(await session.processStream(streamReply(rows[0].script, controller.signal), 't1', controller, { attempt: 0, retries: 1 })).toEqual({
      state: 'done',
    })
    expect(shown()).toEqual(['text', 'tool_use', 'tool_result', 'result'])
    expect(errors.mock.calls.map((call) => call[0])).toContain('[useAgent] Failed to save message:')
  })

  it('changes nothing visible for a task that is no longer the active one, but stores its rows', async () => {
    await openTask('t1')
    await openTask('t2')
    const controller = new AbortController()
    await session.processStream(streamReply(rows[0].script, controller.signal), 't1', controller, { attempt: 0, retries: 1 })
    expect(shown()).toEqual([])
    expect(db.rowKinds('t1')).toEqual(['text', 'tool_use', 'tool_result', 'result:success'])
  })
})

const planEvent = (steps = 3): Plan => ({
  id: 'plan_1',
  goal: 'Notes',
  steps: Array.from({ length: steps }, (_, index) => ({ id: `s${index + 1}`, description: `step ${index + 1}`, status: 'pending' })),
})
const planStream = (steps = 3) => lines({ type: 'session', sessionId: 'sess_p' }, { type: 'plan', plan: planEvent(steps) }, { type: 'done' })

function hasNull(value: unknown): boolean {
  if (value === null) return true
  if (Array.isArray(value)) return value.some(hasNull)
  if (value && typeof value === 'object') return Object.values(value).some(hasNull)
  return false
}

describe('first run', () => {
  it('plans, waits for approval and sends a plan body without run-only members', async () => {
    server.script('/agent/plan', planStream())
    const taskId = await session.runAgent('Write notes', 'task-1', { sessionId: 'sess-folder', taskIndex: 2 })
    expect(taskId).toBe('task-1')
    expect(state()).toMatchObject({ phase: 'awaiting_approval', isRunning: false, plan: planEvent(), sessionFolder: '/home/tester/.lumendesk/sessions/sess-folder' })
    expect(shown()).toEqual(['user', 'plan'])
    expect(db.tasks.get('task-1')).toMatchObject({ session_id: 'sess-folder', task_index: 2, prompt: 'Write notes' })
    expect(db.rowKinds()).toEqual(['user', 'plan'])
    const [body] = server.bodies('/agent/plan')
    expect(Object.keys(body).sort()).toEqual(['agentsMarkdown', 'appName', 'genImageConfig', 'genTextConfig', 'modelConfig', 'prompt', 'soulMarkdown'])
    expect(body).toMatchObject({
      prompt: 'Write notes',
      appName: '知微研读',
      modelConfig: { model: 'claude-sonnet', baseUrl: 'https://claude.example', apiKey: SENTINEL_KEY },
      genTextConfig: { provider: 'lumen', model: 'lumen-text', apiKey: SENTINEL_KEY, baseUrl: 'https://models.example/v1' },
    })
  })

  it('refuses without an account model: no request, the error stored and the task in error', async () => {
    useBootstrap(null)
    const taskId = await session.runAgent('Write notes')
    expect(server.sent).toEqual([])
    expect(state()).toMatchObject({ phase: 'planning', isRunning: false })
    const error = state().messages[1]
    expect(error.error).toEqual({ code: 'CONFIG_MODEL_NOT_CONFIGURED', category: 'configuration', retryable: false, userMessageKey: 'modelNotConfigured' })
    expect(JSON.parse(error.message as string)).toEqual(error.error)
    expect(db.messages[1]).toMatchObject({ type: 'error', error_message: JSON.stringify(error.error) })
    expect(db.tasks.get(taskId)?.status).toBe('error')
  })

  it('runs an image message at once and shows a retryable error instead of retrying', async () => {
    server.script('/agent', lines(retryable('PROVIDER_TEMPORARY_UNAVAILABLE'), { type: 'done' }))
    const image = { id: 'a1', type: 'image' as const, name: 'chart.png', data: 'data:image/png;base64,AAAA', mimeType: '' }
    const doc = { id: 'a2', type: 'file' as const, name: 'paper.pdf', data: '', path: '/tmp/paper.pdf', mimeType: '' }
    await session.runAgent('Look at this', 'task-2', { sessionId: 'sess-2', taskIndex: 1 }, [image, doc])
    expect(server.sent.map((request) => request.path)).toEqual(['/agent'])
    const [body] = server.bodies('/agent')
    expect(body).toMatchObject({
      workDir: '/home/tester/.lumendesk/sessions/sess-2',
      taskId: 'task-2',
      images: [{ data: image.data, mimeType: 'image/png' }],
      documents: [{ name: 'paper.pdf', path: '/tmp/paper.pdf', data: '', mimeType: 'application/octet-stream' }],
      sandboxConfig: { enabled: true, provider: 'native', apiEndpoint: 'http://localhost:2620' },
      skillsConfig: { enabled: true, userDirEnabled: true, appDirEnabled: true },
    })
    expect(body).not.toHaveProperty('conversation')
    expect(hasNull(body)).toBe(false)
    expect(state().phase).toBe('executing')
    expect(shown()).toEqual(['user', 'error'])
    expect(JSON.parse(db.messages[0].attachments!)).toEqual([
      { id: 'a1', type: 'image', name: 'chart.png', path: '/home/tester/.lumendesk/sessions/sess-2/attachments/chart.png', mimeType: '' },
      { id: 'a2', type: 'file', name: 'paper.pdf', path: '/home/tester/.lumendesk/sessions/sess-2/attachments/paper.pdf', mimeType: '' },
    ])
    expect(state().filesVersion).toBe(1)
  })

  // Every change of the session's state is a render of the task page.
  it('shows the sent message as the run starts, and the session folder with the stored attachment', async () => {
    server.script('/agent', lines({ type: 'done' }))
    const doc = { id: 'a2', type: 'file' as const, name: 'paper.pdf', data: '', path: '/tmp/paper.pdf', mimeType: '' }
    const seen: { messages: string[]; taskId: string | null; sessionId: string | null; folder: string | null; files: number; phase: string; stored: number }[] = []
    session.subscribe(() => {
      if (server.sent.length > 0) return
      const { messages, taskId, sessionId, sessionFolder, filesVersion, phase } = state()
      seen.push({ messages: messages.map((message) => message.type), taskId, sessionId, folder: sessionFolder, files: filesVersion, phase, stored: db.messages.length })
    })
    await session.runAgent('Read this', 'task-2', { sessionId: 'sess-2', taskIndex: 1 }, [doc])
    const folder = '/home/tester/.lumendesk/sessions/sess-2'
    expect(seen).toEqual([
      { messages: ['user'], taskId: 'task-2', sessionId: 'sess-2', folder: null, files: 0, phase: 'planning', stored: 0 },
      { messages: ['user'], taskId: 'task-2', sessionId: 'sess-2', folder, files: 1, phase: 'planning', stored: 1 },
      { messages: ['user'], taskId: 'task-2', sessionId: 'sess-2', folder, files: 1, phase: 'executing', stored: 1 },
    ])
  })

  it('shows the refused plan request by its meaning and stores it', async () => {
    server.script('/agent/plan', {
      chunks: [],
      status: 401,
      statusText: 'Unauthorized',
      body: JSON.stringify({ error: { message: 'invalid x-api-key' } }),
      contentType: 'application/json',
    })
    await session.runAgent('Write notes', 'task-3')
    expect(state().messages[1]).toEqual({ type: 'error', message: 'AI 模型接口请求失败，请检查模型配置是否正确（API 地址、密钥、模型名称等）' })
    expect(state()).toMatchObject({ phase: 'idle', isRunning: false })
    expect(db.messages[1]).toMatchObject({ type: 'error', error_message: state().messages[1].message })
    expect(db.tasks.get('task-3')?.status).toBe('error')
  })

  it('tries a refused connection again after 1 s and 2 s, then shows the failure', async () => {
    const refused = () => new TypeError('Failed to fetch')
    server.script('/agent/plan', refused(), refused(), planStream())
    await session.runAgent('Write notes', 'task-4')
    expect(sleeps).toEqual([1000, 2000])
    expect(state().phase).toBe('awaiting_approval')

    server.script('/agent/plan', refused(), refused(), refused())
    await session.runAgent('Again', 'task-5')
    expect(sleeps).toEqual([1000, 2000, 1000, 2000])
    expect(state().messages[1]).toEqual({ type: 'error', message: '无法连接到服务，请检查网络或稍后再试' })
  })

  it('leaves the task status alone when the plan stream reports an error', async () => {
    server.script('/agent/plan', lines({ type: 'error', message: 'HTTP 503 Service Unavailable' }, { type: 'done' }))
    await session.runAgent('Write notes', 'task-6')
    expect(state().messages[1]).toMatchObject({ type: 'error', message: '本次请求未成功，请稍后再试' })
    expect(state().phase).toBe('idle')
    expect(db.rowKinds()).toEqual(['user'])
    expect(db.taskUpdates).toEqual([])
  })

  it('answers directly and completes the task', async () => {
    server.script('/agent/plan', lines({ type: 'direct_answer', content: '42' }, { type: 'done' }))
    await session.runAgent('What is six times seven?', 'task-7')
    expect(state().messages[1]).toEqual({ type: 'text', content: '42' })
    expect(state().phase).toBe('idle')
    expect(db.tasks.get('task-7')?.status).toBe('completed')
  })

  it('keeps the approved run going when the plan stream ends after the approval', async () => {
    const encoder = new TextEncoder()
    let endPlan!: () => void
    const planBody = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(encoder.encode(line({ type: 'plan', plan: planEvent() })))
        endPlan = () => {
          controller.enqueue(encoder.encode(line({ type: 'done' })))
          controller.close()
        }
      },
    })
    server.script('/agent/execute', { chunks: [line({ type: 'text', content: 'working' })], hold: true })
    const deps = fakeDeps(server, db, sleeps)
    session = new AgentSession({
      ...deps,
      fetch: async (input, init) =>
        new URL(String(input)).pathname === '/agent/plan'
          ? new Response(planBody, { status: 200, headers: { 'Content-Type': 'text/event-stream' } })
          : deps.fetch(input, init),
    })
    const planning = session.runAgent('Write notes', 'task-1')
    await vi.waitFor(() => expect(state().phase).toBe('awaiting_approval'))
    const executing = session.approvePlan()
    await vi.waitFor(() => expect(shown()).toContain('text'))
    endPlan()
    await planning
    expect(state()).toMatchObject({ isRunning: true, phase: 'executing' })

    // Still the session's run: opening another task hands it on.
    await session.loadTask('task-2')
    const { listBackgroundTasks } = await import('../../../services/background-tasks')
    expect(listBackgroundTasks()).toMatchObject([{ taskId: 'task-1', isRunning: true }])
    listBackgroundTasks()[0].abortController.abort()
    await executing
  })

  it('ends the background entry of a direct answer that finishes after another task started', async () => {
    const encoder = new TextEncoder()
    let endAnswer!: () => void
    const answerBody = new ReadableStream<Uint8Array>({
      start(controller) {
        controller.enqueue(encoder.encode(line({ type: 'session', sessionId: 'sess_d' })))
        controller.enqueue(encoder.encode(line({ type: 'direct_answer', content: '42' })))
        endAnswer = () => {
          controller.enqueue(encoder.encode(line({ type: 'done' })))
          controller.close()
        }
      },
    })
    server.script('/agent/plan', planStream())
    const deps = fakeDeps(server, db, sleeps)
    let first = true
    session = new AgentSession({
      ...deps,
      fetch: async (input, init) => {
        if (new URL(String(input)).pathname === '/agent/plan' && first) {
          first = false
          return new Response(answerBody, { status: 200, headers: { 'Content-Type': 'text/event-stream' } })
        }
        return deps.fetch(input, init)
      },
    })
    const answering = session.runAgent('What is six times seven?', 'task-d')
    await vi.waitFor(() => expect(db.tasks.get('task-d')?.status).toBe('completed'))
    await session.runAgent('Second', 'task-e')
    const { getBackgroundTask } = await import('../../../services/background-tasks')
    expect(getBackgroundTask('task-d')).toMatchObject({ isRunning: true })
    endAnswer()
    await answering
    expect(getBackgroundTask('task-d')?.isRunning).toBe(false)
    expect(state()).toMatchObject({ taskId: 'task-e', phase: 'awaiting_approval' })
  })

  it('moves a running task to the background when another one starts', async () => {
    server.script('/agent/plan', { chunks: [line({ type: 'session', sessionId: 'sess_a' })], hold: true }, planStream())
    const first = session.runAgent('First', 'task-a')
    await vi.waitFor(() => expect(session.currentServerSessionId).toBe('sess_a'))
    await session.runAgent('Second', 'task-b')
    const { listBackgroundTasks } = await import('../../../services/background-tasks')
    expect(listBackgroundTasks()).toMatchObject([{ taskId: 'task-a', sessionId: 'sess_a', isRunning: true, prompt: 'First' }])
    expect(state()).toMatchObject({ taskId: 'task-b', phase: 'awaiting_approval' })
    listBackgroundTasks()[0].abortController.abort()
    await first
    expect(state().taskId).toBe('task-b')
  })
})

describe('plan execution', () => {
  async function planned(steps = 3) {
    server.script('/agent/plan', planStream(steps))
    await session.runAgent('Write notes', 'task-1', { sessionId: 'sess-1', taskIndex: 1 })
  }

  it('advances the steps with the tool results and completes them at the end', async () => {
    await planned(3)
    server.script(
      '/agent/execute',
      lines(
        { type: 'tool_use', id: 'a', name: 'Read', input: {} },
        { type: 'tool_use', id: 'b', name: 'Write', input: { file_path: '/x/a.md', content: 'x' } },
        { type: 'tool_result', toolUseId: 'a', output: 'ok' },
        { type: 'tool_result', toolUseId: 'b', output: 'ok' },
        { type: 'result', subtype: 'success', cost: 0.1, duration: 10 },
        { type: 'done' },
      ),
    )
    const progress: string[] = []
    session.subscribe(() => {
      const plan = state().plan
      const text = plan ? plan.steps.map((step) => step.status).join(',') : 'none'
      if (progress[progress.length - 1] !== text) progress.push(text)
    })
    await session.approvePlan()
    // 3 steps, 2 calls: floor(1/6×3) = 0, then floor(2/6×3) = 1.
    expect(progress).toEqual([
      'pending,pending,pending',
      'in_progress,pending,pending',
      'completed,in_progress,pending',
      'completed,completed,completed',
      'none',
    ])
    expect(state()).toMatchObject({ phase: 'idle', isRunning: false, plan: null })
    const [body] = server.bodies('/agent/execute')
    expect(body).toMatchObject({ planId: 'plan_1', prompt: 'Write notes', workDir: '/home/tester/.lumendesk/sessions/sess-1', taskId: 'task-1' })
    expect(Object.keys(body)).not.toContain('conversation')
    expect(db.rowKinds()).toEqual(['user', 'plan', 'plan', 'tool_use', 'tool_use', 'tool_result', 'tool_result', 'result:success'])
  })

  it('continues once with "继续" and the stored history after error_max_turns', async () => {
    await planned()
    const maxTurns = lines({ type: 'text', content: 'half done' }, { type: 'result', subtype: 'error_max_turns' }, { type: 'done' })
    server.script('/agent/execute', maxTurns).script('/agent', maxTurns)
    await session.approvePlan()
    const continued = server.bodies('/agent')
    expect(continued).toHaveLength(1)
    expect(continued[0]).toMatchObject({
      prompt: '继续',
      conversation: [
        { role: 'user', content: 'Write notes' },
        { role: 'user', content: 'Write notes' },
        { role: 'assistant', content: 'half done' },
      ],
    })
    expect(continued[0]).not.toHaveProperty('images')
    expect(state().phase).toBe('idle')
  })

  it('repeats the execution once after a retryable error', async () => {
    await planned()
    server.script(
      '/agent/execute',
      lines(retryable('PROVIDER_MODEL_ROUTING_TRANSIENT')),
      lines({ type: 'text', content: 'done' }, { type: 'result', subtype: 'success' }, { type: 'done' }),
    )
    await session.approvePlan()
    expect(server.bodies('/agent/execute')).toHaveLength(2)
    expect(sleeps).toEqual([1000])
    expect(db.rowKinds()).not.toContain('error')
  })

  it('rejecting the plan stops the task', async () => {
    await planned()
    await session.rejectPlan()
    expect(state()).toMatchObject({ phase: 'idle', plan: null })
    expect(state().messages.at(-1)).toEqual({ type: 'text', content: '计划已取消。' })
    expect(db.tasks.get('task-1')?.status).toBe('stopped')
    expect(db.messages.at(-1)).toMatchObject({ type: 'text', content: '计划已取消。' })
  })

  it('stopping marks the task stopped, asks the server to stop and shows no error', async () => {
    await planned()
    server.script('/agent/execute', { chunks: [line({ type: 'session', sessionId: 'sess_x' }), line({ type: 'text_delta', messageId: 'm', delta: 'wor' })], hold: true })
    const running = session.approvePlan()
    await vi.waitFor(() => expect(state().messages.some((message) => message.isStreaming)).toBe(true))
    await session.stopAgent()
    await running
    expect(server.sent.map((request) => request.path)).toContain('/agent/stop/sess_x')
    expect(db.tasks.get('task-1')?.status).toBe('stopped')
    expect(state()).toMatchObject({ isRunning: false, phase: 'idle' })
    expect(shown()).not.toContain('error')
    expect(state().messages.some((message) => message.isStreaming)).toBe(false)
    expect(state().messages.find((message) => message.type === 'text')).toMatchObject({ content: 'wor', stopped: true })

    // Opened again, the task shows the stopped text with its mark.
    expect(db.messages.filter((row) => row.type === 'text')).toEqual([expect.objectContaining({ content: 'wor', subtype: 'stopped' })])
    const reopened = new AgentSession(fakeDeps(server, db, sleeps))
    await reopened.loadTask('task-1')
    await reopened.loadMessages('task-1')
    expect(reopened.getSnapshot().messages.filter((message) => message.type === 'text')).toEqual([{ type: 'text', content: 'wor', stopped: true }])
  })
})

describe('continuing', () => {
  async function finishedTask() {
    server.script('/agent/plan', lines({ type: 'direct_answer', content: 'first answer' }, { type: 'done' }))
    await session.runAgent('Write notes', 'task-1', { sessionId: 'sess-1', taskIndex: 1 })
  }

  it('sends the history and runs exactly one more pass after error_max_turns', async () => {
    await finishedTask()
    const maxTurns = () => lines({ type: 'text', content: 'more' }, { type: 'result', subtype: 'error_max_turns' }, { type: 'done' })
    server.script('/agent', maxTurns(), maxTurns(), maxTurns())
    await session.continueConversation('Go on', undefined, { model: 'claude-sonnet' })
    const bodies = server.bodies('/agent')
    expect(bodies.map((body) => body.prompt)).toEqual(['Go on', '继续'])
    expect(bodies[0].conversation).toEqual([
      { role: 'user', content: 'Write notes' },
      { role: 'user', content: 'Write notes' },
      { role: 'assistant', content: 'first answer' },
      { role: 'user', content: 'Go on' },
    ])
    expect(bodies[0].genTextConfig).toMatchObject({ model: 'claude-sonnet' })
    expect(shown().filter((type) => type === 'user')).toHaveLength(2)
    expect(state().isRunning).toBe(false)
  })

  it('answers a question once and goes on with the answer text', async () => {
    await finishedTask()
    server.script('/agent', { ...lines({ type: 'session', sessionId: 'sess_q' }, { type: 'tool_use', id: 'tu_q', name: 'AskUserQuestion', input: { questions } }), hold: true })
    await session.continueConversation('Write a report')
    const question = state().pendingQuestion!
    expect(question.toolUseId).toBe('tu_q')
    server.script('/agent', lines({ type: 'text', content: 'ok' }, { type: 'result', subtype: 'success' }, { type: 'done' }))
    await session.respondToQuestion(question.id, { '报告使用哪种语言？': '中文', '需要包含哪些部分？': '摘要, 方法' })
    const answer = '报告使用哪种语言？: 中文\n需要包含哪些部分？: 摘要, 方法'
    expect(state().messages.filter((message) => message.content === answer)).toHaveLength(1)
    expect(server.bodies('/agent').at(-1)?.prompt).toBe(answer)
    expect(state().pendingQuestion).toBeNull()
  })

  it('answers a permission request through the server', async () => {
    await finishedTask()
    server.script('/agent', { ...lines({ type: 'session', sessionId: 'sess_p' }, { type: 'permission_request', permission: { id: 'perm_1', tool: 'Bash' } }), hold: true })
    const running = session.continueConversation('Run it')
    await vi.waitFor(() => expect(state().pendingPermission).toEqual({ id: 'perm_1', tool: 'Bash' }))
    await session.respondToPermission('perm_1', true)
    expect(server.bodies('/agent/permission')).toEqual([{ sessionId: 'sess_p', permissionId: 'perm_1', approved: true }])
    expect(state().pendingPermission).toBeNull()
    expect(state().messages.at(-1)).toEqual({ type: 'text', content: 'Permission granted. Continuing...' })
    await session.stopAgent()
    await running
  })
})

describe('a run in the background', () => {
  it('shows the whole text it streamed meanwhile once its task is open again', async () => {
    await openTask('t1')
    await db.createTask({ id: 't2', session_id: 's2', task_index: 1, prompt: 'Other' })
    const delta = (text: string) => line({ type: 'text_delta', messageId: 'm', delta: text })
    const script = { chunks: [delta('Hel')], hold: true, sent: 0 }
    server.script('/agent', script)
    const running = session.continueConversation('Go on')
    await vi.waitFor(() => expect(state().messages.at(-1)?.content).toBe('Hel'))

    await session.loadTask('t2')
    await session.loadMessages('t2')
    script.chunks.push(delta('lo, '), delta('world'))
    await vi.waitFor(() => expect(script.sent).toBe(3))

    await session.loadTask('t1')
    await session.loadMessages('t1')
    expect(state().messages.at(-1)).toMatchObject({ type: 'text', content: 'Hello, world', isStreaming: true })
    script.chunks.push(delta('!'))
    await vi.waitFor(() => expect(state().messages.at(-1)?.content).toBe('Hello, world!'))
    await session.stopAgent()
    await running
  })
})

describe('keys in logs', () => {
  it('never writes the model key to the console while runs go out carrying it', async () => {
    const logged: unknown[][] = []
    for (const method of ['log', 'info', 'warn', 'error', 'debug'] as const) {
      vi.spyOn(console, method).mockImplementation((...args: unknown[]) => void logged.push(args))
    }
    server.script('/agent/plan', planStream())
    server.script('/agent/execute', lines({ type: 'text', content: 'x' }, { type: 'result', subtype: 'error_max_turns' }, { type: 'done' }))
    server.script('/agent', lines({ type: 'error', message: `upstream rejected key ${SENTINEL_KEY.slice(0, 4)}` }, { type: 'done' }))
    await session.runAgent('Write notes', 'task-1')
    await session.approvePlan()
    await session.continueConversation('More', undefined, { model: 'not-listed' })
    expect(server.bodies('/agent/execute')[0].modelConfig).toMatchObject({ apiKey: SENTINEL_KEY })
    expect(server.bodies('/agent').at(-1)).not.toHaveProperty('genTextConfig')
    expect(logged.length).toBeGreaterThan(0)
    expect(JSON.stringify(logged.map((args) => args.map((arg) => (arg instanceof Error ? arg.message : arg))))).not.toContain(SENTINEL_KEY)
  })
})

describe('a reply while a long history is still being read', () => {
  // Opens task t1 with the reads that `held` picks waiting until released,
  // once the first screen is shown.
  async function openWithReadsHeld(held: (range: MessageRange & { headChars?: number }) => boolean) {
    let release!: () => void
    const gate = new Promise<void>((resolve) => (release = resolve))
    db.beforeRead = async (range) => {
      if (held(range)) await gate
    }
    server.script('/agent', lines({ type: 'text', content: 'ok' }, { type: 'done' }))
    await session.loadTask('t1')
    let shown = false
    const opening = session.loadMessages('t1', () => (shown = true))
    await vi.waitFor(() => expect(shown).toBe(true))
    return { opening, release }
  }

  // Replies "One more" while the reads are held: nothing goes out until they
  // are released. Gives the conversation that the reply sent.
  async function replyWhileHeld(opening: Promise<void>, release: () => void) {
    const reply = session.continueConversation('One more')
    await new Promise((resolve) => setTimeout(resolve, 10))
    expect(server.sent).toHaveLength(0)
    release()
    await Promise.all([opening, reply])
    return server.bodies('/agent')[0].conversation as { content: string }[]
  }

  it('waits for the rest and sends the whole conversation', async () => {
    const rows = Array.from({ length: FIRST_SCREEN_ROWS + 100 }, (_, index) => (index % 2 ? { type: 'text', content: `Answer ${index}` } : { type: 'user', content: `Question ${index}` }))
    await db.createTask({ id: 't1', session_id: 's1', task_index: 1, prompt: 'Long work' })
    await db.updateTask('t1', { status: 'completed' })
    for (const row of rows) await db.createMessage({ task_id: 't1', ...row })
    const { opening, release } = await openWithReadsHeld((range) => range.afterId !== undefined)
    const conversation = await replyWhileHeld(opening, release)
    // The conversation keeps its latest turns: those of the rest, not of the first screen.
    expect(conversation.slice(-3).map((turn) => turn.content)).toEqual(['Question 298', 'Answer 299', 'One more'])
    expect(state().messages.filter((message) => message.content === 'One more')).toHaveLength(1)
  })

  it('waits for the whole of a long answer drawn from its head and sends all of it', async () => {
    const long = Array.from({ length: 2000 }, (_, index) => `Line ${index}`).join('\n')
    await db.createTask({ id: 't1', session_id: 's1', task_index: 1, prompt: 'Long answer' })
    await db.updateTask('t1', { status: 'completed' })
    await db.createMessage({ task_id: 't1', type: 'user', content: 'Make a list' })
    await db.createMessage({ task_id: 't1', type: 'text', content: long })
    const { opening, release } = await openWithReadsHeld((range) => range.headChars === undefined)
    expect(state().messages[1].content!.length).toBeLessThanOrEqual(HEAD_CHARS)
    const conversation = await replyWhileHeld(opening, release)
    // The answer goes as the whole text goes (the conversation cuts long turns itself).
    const whole = buildConversation('', [{ type: 'text', content: long }])[0].content
    expect(conversation.slice(-2).map((turn) => turn.content)).toEqual([whole, 'One more'])
  })
})
