// Fakes for the agent session's tests: a database that records every write,
// and a local API server whose run endpoints answer with scripted event
// streams.
import { messageHeads } from '../storage/database/repositories'
import type { MessageHeads, MessageRange, MessageRecord, NewFileRecord, NewMessage, TaskRecord, TaskUpdate } from '../storage/database'
import type { AgentDatabase, AgentSessionDeps } from '../features/chat/agent/session'

// A stored message row: every column empty but those given.
export function messageRow(fields: Partial<MessageRecord>): MessageRecord {
  return {
    id: 1,
    task_id: 't',
    type: 'text',
    content: null,
    tool_name: null,
    tool_input: null,
    tool_output: null,
    tool_use_id: null,
    subtype: null,
    error_message: null,
    attachments: null,
    created_at: '',
    ...fields,
  }
}

export class RecordingDatabase implements AgentDatabase {
  readonly tasks = new Map<string, TaskRecord>()
  readonly messages: MessageRecord[] = []
  readonly files: NewFileRecord[] = []
  readonly taskUpdates: { id: string; fields: TaskUpdate }[] = []
  readonly results: { taskId: string; type: string; cost?: number | null; duration?: number | null; subtype?: string | null }[] = []
  // Operations that reject, to show that a run goes on without them.
  readonly failing = new Set<keyof AgentDatabase>()
  // Every read of messages, and a wait a test may put before each answer.
  readonly reads: ({ taskId: string; headChars?: number } & MessageRange)[] = []
  beforeRead: ((range: MessageRange & { headChars?: number }) => Promise<void>) | null = null

  private check(operation: keyof AgentDatabase): void {
    if (this.failing.has(operation)) throw new Error(`database is locked (${operation})`)
  }

  async getTask(id: string): Promise<TaskRecord | null> {
    this.check('getTask')
    return this.tasks.get(id) ?? null
  }

  async createTask(input: { id: string; session_id: string; task_index: number; prompt: string }): Promise<TaskRecord> {
    this.check('createTask')
    const now = new Date().toISOString()
    const task: TaskRecord = {
      ...input,
      status: 'running',
      cost: null,
      duration: null,
      created_at: now,
      updated_at: now,
      favorite: false,
      pinned: false,
    }
    this.tasks.set(input.id, task)
    return task
  }

  async updateTask(id: string, fields: TaskUpdate): Promise<TaskRecord | null> {
    this.check('updateTask')
    this.taskUpdates.push({ id, fields })
    const task = this.tasks.get(id)
    if (!task) return null
    Object.assign(task, fields)
    return task
  }

  async createMessage(input: NewMessage): Promise<MessageRecord> {
    this.check('createMessage')
    const row: MessageRecord = {
      id: this.messages.length + 1,
      task_id: input.task_id,
      type: input.type,
      content: input.content || null,
      tool_name: input.tool_name || null,
      tool_input: input.tool_input || null,
      tool_output: input.tool_output || null,
      tool_use_id: input.tool_use_id || null,
      subtype: input.subtype || null,
      error_message: input.error_message || null,
      attachments: input.attachments || null,
      created_at: new Date().toISOString(),
    }
    this.messages.push(row)
    return row
  }

  async applyRunResultToTask(taskId: string, type: string, cost?: number | null, duration?: number | null, subtype?: string | null) {
    this.check('applyRunResultToTask')
    this.results.push({ taskId, type, cost, duration, subtype })
    // As the data layer does: the turn limit keeps the task's status.
    const measured = { cost: cost ?? null, duration: duration ?? null }
    if (type === 'result' && subtype === 'error_max_turns') await this.updateTask(taskId, measured)
    else if (type === 'result') await this.updateTask(taskId, { status: subtype === 'success' ? 'completed' : 'error', ...measured })
    if (type === 'error') await this.updateTask(taskId, { status: 'error' })
  }

  async listTaskMessages(taskId: string, range: MessageRange = {}): Promise<MessageRecord[]> {
    this.check('listTaskMessages')
    this.reads.push({ taskId, ...range })
    await this.beforeRead?.(range)
    const { afterId = 0, limit = Infinity } = range
    return this.messages.filter((row) => row.task_id === taskId && row.id > afterId).slice(0, limit)
  }

  async listTaskMessageHeads(taskId: string, limit: number, headChars: number): Promise<MessageHeads> {
    this.check('listTaskMessageHeads')
    this.reads.push({ taskId, limit, headChars })
    await this.beforeRead?.({ limit, headChars })
    return messageHeads(
      this.messages.filter((row) => row.task_id === taskId).slice(0, limit),
      headChars,
    )
  }

  async createFileRecord(input: NewFileRecord): Promise<NewFileRecord> {
    this.check('createFileRecord')
    this.files.push(input)
    return input
  }

  // The stored rows in short: "type" or "type:subtype".
  rowKinds(taskId?: string): string[] {
    return this.messages
      .filter((row) => !taskId || row.task_id === taskId)
      .map((row) => (row.subtype ? `${row.type}:${row.subtype}` : row.type))
  }
}

export const line = (event: object): string => `data: ${JSON.stringify(event)}\n\n`

// Events of a run stream, as the server writes them. `hold` keeps the body
// open after the last chunk until the request is aborted; chunks pushed onto
// a held script's list later still go out, and `sent` counts what went.
export interface ScriptedStream {
  chunks: (string | Uint8Array)[]
  hold?: boolean
  sent?: number
  status?: number
  statusText?: string
  body?: string
  contentType?: string
}

export function streamReply(script: ScriptedStream, signal?: AbortSignal | null): Response {
  if (script.status && script.status >= 300) {
    return new Response(script.body ?? '', {
      status: script.status,
      statusText: script.statusText,
      headers: { 'Content-Type': script.contentType ?? 'text/plain' },
    })
  }
  const encoder = new TextEncoder()
  let sent = 0
  const body = new ReadableStream<Uint8Array>({
    start(controller) {
      signal?.addEventListener('abort', () => {
        try {
          controller.error(new DOMException('The operation was aborted.', 'AbortError'))
        } catch {
          // already closed
        }
      })
    },
    async pull(controller) {
      for (let wait = 0; ; wait = 5) {
        await new Promise((resolve) => setTimeout(resolve, wait))
        const next = script.chunks[sent]
        if (next !== undefined) {
          sent += 1
          script.sent = sent
          controller.enqueue(typeof next === 'string' ? encoder.encode(next) : next)
          return
        }
        if (signal?.aborted) return
        if (!script.hold) {
          controller.close()
          return
        }
      }
    },
  })
  return new Response(body, { status: 200, headers: { 'Content-Type': 'text/event-stream' } })
}

export interface SentRequest {
  path: string
  body: Record<string, unknown> | null
}

// The local API server: each run request takes the next script of its path.
export class ScriptedServer {
  readonly sent: SentRequest[] = []
  readonly scripts = new Map<string, (ScriptedStream | Error)[]>()

  script(path: string, ...scripts: (ScriptedStream | Error)[]): this {
    this.scripts.set(path, [...(this.scripts.get(path) ?? []), ...scripts])
    return this
  }

  readonly fetch = (async (input: RequestInfo | URL, init?: RequestInit) => {
    const path = new URL(String(input)).pathname
    const text = typeof init?.body === 'string' ? init.body : null
    this.sent.push({ path, body: text ? JSON.parse(text) : null })
    if (init?.signal?.aborted) throw new DOMException('The operation was aborted.', 'AbortError')
    const next = this.scripts.get(path)?.shift()
    if (next instanceof Error) throw next
    if (!next) return new Response('{"success":true}', { status: 200, headers: { 'Content-Type': 'application/json' } })
    return streamReply(next, init?.signal)
  }) as typeof fetch

  bodies(path: string): Record<string, unknown>[] {
    return this.sent.filter((request) => request.path === path).map((request) => request.body ?? {})
  }
}

export function fakeDeps(server: ScriptedServer, db: RecordingDatabase, sleeps: number[] = [], loadedRefs: string[] = []): AgentSessionDeps {
  let clock = 1_700_000_000_000
  return {
    db,
    fetch: server.fetch,
    sleep: async (ms) => {
      sleeps.push(ms)
    },
    now: () => (clock += 1),
    getDataRoot: async () => '/home/tester/.lumendesk',
    saveAttachments: async (folder, attachments) =>
      attachments.map((attachment) => ({
        id: attachment.id,
        type: attachment.type,
        name: attachment.name,
        path: `${folder}/attachments/${attachment.name}`,
        mimeType: attachment.mimeType,
      })),
    loadAttachments: async (refs) => {
      loadedRefs.push(...refs.map((ref) => ref.path ?? ''))
      return refs.map((ref) => ({ id: ref.id, type: ref.type, name: ref.name, mimeType: ref.mimeType, path: ref.path, data: `data:${ref.mimeType};base64,AA==` }))
    },
  }
}
