import { isDesktopShell } from '../../lib/native/bridge'
import type { SqlValue } from '../../lib/native/sql'
import { parseTimestampMs } from '../../services/db-time'
import { IndexedDBAdapter, SQLiteAdapter, type DatabaseAdapter, type Row } from './adapters'
import {
  UPDATABLE_TASK_COLUMNS,
  type FileRecord,
  type KnowledgeDocRecord,
  type KnowledgeDocSummary,
  type KnowledgeTextPiece,
  type MessageHeads,
  type MessageRange,
  type MessageRecord,
  type NewFileRecord,
  type NewKnowledgeDoc,
  type NewMessage,
  type SessionRecord,
  type TaskRecord,
  type TaskUpdate,
} from './records'

// One repository per table. Each works on whichever store the factory holds:
// SQL statements on the SQLite store, object-store calls on IndexedDB, with
// the same results and orders.

function timeOf(text: unknown): number {
  return parseTimestampMs(text) ?? 0
}

function newestFirst<T extends { created_at: string }>(records: T[]): T[] {
  return records.sort((a, b) => timeOf(b.created_at) - timeOf(a.created_at))
}

function byId<T extends { id: number }>(records: T[]): T[] {
  return records.sort((a, b) => a.id - b.id)
}

function emptyAsNull(value: string | null | undefined): string | null {
  return value === undefined || value === null || value === '' ? null : value
}

function asTask(row: Row): TaskRecord {
  const task = { ...row } as unknown as TaskRecord
  if ('favorite' in row) task.favorite = Boolean(row.favorite)
  if ('pinned' in row) task.pinned = Boolean(row.pinned)
  return task
}

function asListedTask(row: Row): TaskRecord {
  return { ...(row as unknown as TaskRecord), favorite: Boolean(row.favorite), pinned: Boolean(row.pinned) }
}

function asFile(row: Row): FileRecord {
  return { ...(row as unknown as FileRecord), is_favorite: Boolean(row.is_favorite) }
}

export class BaseRepository {
  protected readonly adapter: DatabaseAdapter

  constructor(adapter: DatabaseAdapter) {
    this.adapter = adapter
  }

  protected now(): string {
    return new Date().toISOString()
  }

  // The browser store, or null for SQLite.
  protected get browserStore(): IndexedDBAdapter | null {
    return this.adapter instanceof IndexedDBAdapter ? this.adapter : null
  }
}

export class SessionsRepository extends BaseRepository {
  async create(input: { id: string; prompt: string }): Promise<SessionRecord> {
    const now = this.now()
    const record: SessionRecord = { id: input.id, prompt: input.prompt, task_count: 0, created_at: now, updated_at: now }
    const store = this.browserStore
    if (store) {
      await store.put('sessions', record)
      return record
    }
    try {
      await this.adapter.execute(
        'INSERT INTO sessions (id, prompt, task_count, created_at, updated_at) VALUES ($1, $2, $3, $4, $5)',
        [record.id, record.prompt, 0, now, now],
      )
    } catch {
      await this.adapter.execute('INSERT INTO sessions (id, prompt, task_count) VALUES ($1, $2, $3)', [record.id, record.prompt, 0])
    }
    return record
  }

  async list(): Promise<SessionRecord[]> {
    const store = this.browserStore
    if (store) return newestFirst(await store.getAll<SessionRecord>('sessions'))
    return this.adapter.select<SessionRecord>('SELECT * FROM sessions ORDER BY created_at DESC')
  }
}

export class TasksRepository extends BaseRepository {
  async create(input: { id: string; session_id: string; task_index: number; prompt: string }): Promise<TaskRecord> {
    const now = this.now()
    const built: TaskRecord = {
      id: input.id,
      prompt: input.prompt,
      status: 'running',
      cost: null,
      duration: null,
      created_at: now,
      updated_at: now,
      session_id: input.session_id,
      task_index: input.task_index,
      favorite: false,
      pinned: false,
    }
    const store = this.browserStore
    if (store) {
      await store.put('tasks', built)
      return built
    }
    try {
      await this.adapter.execute('INSERT INTO tasks (id, session_id, task_index, prompt) VALUES ($1, $2, $3, $4)', [
        input.id,
        input.session_id,
        input.task_index,
        input.prompt,
      ])
    } catch {
      await this.adapter.execute('INSERT INTO tasks (id, prompt) VALUES ($1, $2)', [input.id, input.prompt])
    }
    return (await this.get(input.id)) ?? built
  }

  async get(id: string): Promise<TaskRecord | null> {
    const store = this.browserStore
    if (store) {
      const record = await store.get<Row>('tasks', id)
      return record ? asTask(record) : null
    }
    const rows = await this.adapter.select('SELECT * FROM tasks WHERE id = $1', [id])
    return rows.length ? asTask(rows[0]) : null
  }

  async list(): Promise<TaskRecord[]> {
    console.log('[TasksRepository] Getting all tasks...')
    const store = this.browserStore
    let tasks: TaskRecord[]
    if (store) {
      tasks = (await store.getAll<Row>('tasks')).map(asListedTask)
      tasks.sort((a, b) => Number(b.pinned) - Number(a.pinned) || timeOf(b.created_at) - timeOf(a.created_at))
    } else {
      tasks = (await this.adapter.select('SELECT * FROM tasks ORDER BY pinned DESC, created_at DESC')).map(asListedTask)
    }
    console.log(
      `[TasksRepository] Returning tasks (${store ? 'IndexedDB' : 'SQLite'}):`,
      tasks.map((task) => ({ id: task.id, pinned: task.pinned })),
    )
    return tasks
  }

  // Column names come from the fixed list only: the statement is built from
  // the field names, so a name from anywhere else could rewrite it.
  async update(id: string, fields: TaskUpdate): Promise<TaskRecord | null> {
    console.log('[TasksRepository] Updating task:', id, fields)
    const entries = Object.entries(fields).filter(([, value]) => value !== undefined)
    for (const [name] of entries) {
      if (!(UPDATABLE_TASK_COLUMNS as readonly string[]).includes(name)) throw new Error(`Unknown task field: ${name}`)
    }

    const store = this.browserStore
    if (store) {
      const current = await store.get<Row>('tasks', id)
      if (!current) return null
      const merged = { ...current, ...Object.fromEntries(entries), updated_at: this.now() }
      await store.put('tasks', merged)
      const result = asTask(merged)
      console.log('[TasksRepository] Updated task result:', result)
      return result
    }

    const assignments = entries.map(([name], index) => `${name} = $${index + 1}`)
    const values = entries.map(([, value]) => (typeof value === 'boolean' ? (value ? 1 : 0) : (value as SqlValue)))
    const query = `UPDATE tasks SET ${[...assignments, "updated_at = datetime('now')"].join(', ')} WHERE id = $${entries.length + 1}`
    console.log('[TasksRepository] Executing SQL:', query, values)
    await this.adapter.execute(query, [...values, id])
    const result = await this.get(id)
    console.log('[TasksRepository] Updated task result:', result)
    return result
  }

  async delete(id: string): Promise<boolean> {
    const store = this.browserStore
    if (store) await store.delete('tasks', id)
    else await this.adapter.execute('DELETE FROM tasks WHERE id = $1', [id])
    return true
  }
}

// The first lines of a text: those that end within its first `chars`
// characters, or that many characters of a text whose first line is longer.
export function textHead(text: string, chars: number): string {
  const head = text.slice(0, chars)
  const end = head.lastIndexOf('\n')
  return end > 0 ? head.slice(0, end + 1) : head
}

// The rows with every assistant text longer than `headChars` cut to its head.
export function messageHeads(rows: MessageRecord[], headChars: number): MessageHeads {
  const cut = new Map<number, number>()
  const heads = rows.map((row) => {
    if (row.type !== 'text' || row.content === null || row.content.length <= headChars) return row
    cut.set(row.id, row.content.length)
    return { ...row, content: textHead(row.content, headChars) }
  })
  return { rows: heads, cut }
}

export class MessagesRepository extends BaseRepository {
  async create(input: NewMessage): Promise<MessageRecord> {
    const record = {
      task_id: input.task_id,
      type: input.type,
      content: emptyAsNull(input.content),
      tool_name: emptyAsNull(input.tool_name),
      tool_input: emptyAsNull(input.tool_input),
      tool_output: emptyAsNull(input.tool_output),
      tool_use_id: emptyAsNull(input.tool_use_id),
      subtype: emptyAsNull(input.subtype),
      error_message: emptyAsNull(input.error_message),
      attachments: emptyAsNull(input.attachments),
      created_at: this.now(),
    }
    const store = this.browserStore
    if (store) {
      await store.add('messages', record)
      const list = await this.listByTask(input.task_id)
      return list[list.length - 1]
    }
    const rows = await this.adapter.select<MessageRecord>(
      'INSERT INTO messages (task_id, type, content, tool_name, tool_input, tool_output, tool_use_id, subtype, error_message, attachments, created_at) ' +
        'VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9, $10, $11) RETURNING *',
      Object.values(record),
    )
    return rows[0]
  }

  // The task's messages in the order they were stored; `range` takes those
  // after one row and at most so many, so a long task can be read in parts.
  async listByTask(taskId: string, range: MessageRange = {}): Promise<MessageRecord[]> {
    const { afterId, limit } = range
    const store = this.browserStore
    if (store) {
      const rows = byId(await store.getAllByIndex<MessageRecord>('messages', 'task_id', taskId))
      const from = afterId === undefined ? 0 : rows.findIndex((row) => row.id > afterId)
      if (from < 0) return []
      return rows.slice(from, limit === undefined ? undefined : from + limit)
    }
    if (afterId === undefined && limit === undefined) {
      return this.adapter.select<MessageRecord>('SELECT * FROM messages WHERE task_id = $1 ORDER BY id ASC', [taskId])
    }
    // Row ids start at 1, and a limit of -1 is none.
    return this.adapter.select<MessageRecord>('SELECT * FROM messages WHERE task_id = $1 AND id > $2 ORDER BY id ASC LIMIT $3', [
      taskId,
      afterId ?? 0,
      limit ?? -1,
    ])
  }

  // The first `limit` rows of a task, each long assistant text as its head
  // (see MessageHeads): the database hands over only the heads, so a long
  // answer is not read into the page whole before the first screen.
  async listHeadsByTask(taskId: string, limit: number, headChars: number): Promise<MessageHeads> {
    if (this.browserStore) return messageHeads(await this.listByTask(taskId, { limit }), headChars)
    const rows = await this.adapter.select<MessageRecord & { full_length: number | null }>(
      'SELECT id, task_id, type, CASE WHEN full_length IS NULL THEN content ELSE substr(content, 1, $3) END AS content, full_length, ' +
        'tool_name, tool_input, tool_output, tool_use_id, subtype, error_message, attachments, created_at ' +
        "FROM (SELECT *, CASE WHEN type = 'text' AND length(content) > $3 THEN length(content) END AS full_length " +
        'FROM messages WHERE task_id = $1 ORDER BY id ASC LIMIT $2) ORDER BY id ASC',
      [taskId, limit, headChars],
    )
    const cut = new Map<number, number>()
    const heads = rows.map(({ full_length, ...row }) => {
      if (full_length === null) return row
      cut.set(row.id, full_length)
      return { ...row, content: textHead(row.content ?? '', headChars) }
    })
    return { rows: heads, cut }
  }

  async deleteByTask(taskId: string): Promise<number> {
    const store = this.browserStore
    if (store) {
      const keys = await store.getKeysByIndex('messages', 'task_id', taskId)
      for (const key of keys) await store.delete('messages', key)
      return keys.length
    }
    const rows = await this.adapter.select<{ count: number }>('SELECT COUNT(*) as count FROM messages WHERE task_id = $1', [taskId])
    await this.adapter.execute('DELETE FROM messages WHERE task_id = $1', [taskId])
    return Number(rows[0]?.count ?? 0)
  }
}

export class FilesRepository extends BaseRepository {
  async create(input: NewFileRecord): Promise<FileRecord> {
    const record = {
      task_id: input.task_id,
      name: input.name,
      type: input.type,
      path: input.path,
      preview: input.preview ?? null,
      thumbnail: input.thumbnail ?? null,
      is_favorite: false,
      created_at: this.now(),
    }
    const store = this.browserStore
    if (store) {
      await store.add('files', record)
      const list = await this.listByTask(input.task_id)
      return list[list.length - 1]
    }
    const rows = await this.adapter.select(
      'INSERT INTO files (task_id, name, type, path, preview, thumbnail, is_favorite, created_at) VALUES ($1, $2, $3, $4, $5, $6, $7, $8) RETURNING *',
      Object.values(record),
    )
    return asFile(rows[0])
  }

  async listByTask(taskId: string): Promise<FileRecord[]> {
    const store = this.browserStore
    if (store) return byId((await store.getAllByIndex<Row>('files', 'task_id', taskId)).map(asFile))
    return (await this.adapter.select('SELECT * FROM files WHERE task_id = $1 ORDER BY id ASC', [taskId])).map(asFile)
  }

  async list(): Promise<FileRecord[]> {
    const store = this.browserStore
    if (store) return newestFirst((await store.getAll<Row>('files')).map(asFile))
    return (await this.adapter.select('SELECT * FROM files ORDER BY created_at DESC')).map(asFile)
  }
}

// The columns a list shows; the text and the bytes stay in the database.
// idx_knowledge_docs_listing (schema.ts) holds them all, with created_at
// first, so the list never touches a row.
const KNOWLEDGE_SUMMARY_COLUMNS = 'id, filename, file_type, file_path, file_size, content_type, created_at, updated_at'

function summaryOf(doc: KnowledgeDocRecord): KnowledgeDocSummary {
  const { id, filename, file_type, file_path, file_size, content_type, created_at, updated_at } = doc
  return { id, filename, file_type, file_path, file_size, content_type, created_at, updated_at }
}

// Characters of `text` as SQLite counts them (code points).
function codePoints(text: string): number {
  let count = 0
  for (let index = 0; index < text.length; index++) {
    const unit = text.charCodeAt(index)
    if (unit < 0xdc00 || unit > 0xdfff || index === 0 || (text.charCodeAt(index - 1) & 0xfc00) !== 0xd800) count++
  }
  return count
}

export class KnowledgeRepository extends BaseRepository {
  async create(input: NewKnowledgeDoc): Promise<KnowledgeDocRecord> {
    const now = this.now()
    const record = {
      filename: input.filename,
      file_type: input.file_type,
      file_path: input.file_path ?? '',
      file_size: input.file_size,
      content: input.content ?? null,
      content_type: input.content_type,
      file_data: input.file_data ?? null,
      created_at: now,
      updated_at: now,
    }
    const store = this.browserStore
    if (store) {
      const id = (await store.add('knowledge_docs', record)) as number
      return { ...record, id }
    }
    // The text and bytes just written are not read back.
    const rows = await this.adapter.select<KnowledgeDocSummary>(
      'INSERT INTO knowledge_docs (filename, file_type, file_path, file_size, content, content_type, file_data, created_at, updated_at) ' +
        `VALUES ($1, $2, $3, $4, $5, $6, $7, $8, $9) RETURNING ${KNOWLEDGE_SUMMARY_COLUMNS}`,
      Object.values(record),
    )
    return { ...rows[0], content: record.content, file_data: record.file_data }
  }

  // A document whose text comes in pieces, as a large file is read. On
  // SQLite the pieces wait in a table of the connection's temporary schema
  // and the row is written from them by one statement: no message to the
  // host carries the whole text, and no row is ever seen half-written. A
  // text of one piece goes in as create() writes it.
  async createFromPieces(input: Omit<NewKnowledgeDoc, 'content'>, pieces: AsyncIterable<string>): Promise<KnowledgeDocSummary> {
    const iterator = pieces[Symbol.asyncIterator]()
    const first = await iterator.next()
    const second = first.done ? first : await iterator.next()
    if (second.done || this.browserStore) {
      let content = first.done ? '' : first.value
      if (!second.done) {
        const rest = [content, second.value]
        for (let piece = await iterator.next(); !piece.done; piece = await iterator.next()) rest.push(piece.value)
        content = rest.join('')
      }
      return summaryOf(await this.create({ ...input, content }))
    }
    const upload = `${Date.now().toString(36)}-${Math.random().toString(36).slice(2)}`
    await this.adapter.execute(
      'CREATE TEMP TABLE IF NOT EXISTS knowledge_text_pieces (upload TEXT NOT NULL, seq INTEGER NOT NULL, piece TEXT NOT NULL, PRIMARY KEY (upload, seq))',
    )
    try {
      let seq = 0
      const keep = (piece: string) => this.adapter.execute('INSERT INTO temp.knowledge_text_pieces (upload, seq, piece) VALUES ($1, $2, $3)', [upload, seq++, piece])
      await keep(first.value)
      await keep(second.value)
      for (let piece = await iterator.next(); !piece.done; piece = await iterator.next()) await keep(piece.value)
      const now = this.now()
      // The subquery's order is the order group_concat joins in.
      const rows = await this.adapter.select<KnowledgeDocSummary>(
        'INSERT INTO knowledge_docs (filename, file_type, file_path, file_size, content, content_type, file_data, created_at, updated_at) ' +
          "SELECT $1, $2, $3, $4, (SELECT group_concat(piece, '') FROM (SELECT piece FROM temp.knowledge_text_pieces WHERE upload = $5 ORDER BY seq)), " +
          `$6, $7, $8, $9 RETURNING ${KNOWLEDGE_SUMMARY_COLUMNS}`,
        [input.filename, input.file_type, input.file_path ?? '', input.file_size, upload, input.content_type, input.file_data ?? null, now, now],
      )
      return rows[0]
    } finally {
      await iterator.return?.()
      await this.adapter.execute('DELETE FROM temp.knowledge_text_pieces WHERE upload = $1', [upload]).catch(() => undefined)
    }
  }

  async list(): Promise<KnowledgeDocSummary[]> {
    const store = this.browserStore
    if (store) {
      // Documents added within one millisecond: the later one (higher id) first.
      const docs = await store.getAll<KnowledgeDocRecord>('knowledge_docs')
      return docs.sort((a, b) => timeOf(b.created_at) - timeOf(a.created_at) || b.id - a.id).map(summaryOf)
    }
    return this.adapter.select<KnowledgeDocSummary>(`SELECT ${KNOWLEDGE_SUMMARY_COLUMNS} FROM knowledge_docs ORDER BY created_at DESC`)
  }

  // The whole record, text and bytes included: for a link (whose text is its
  // address and description) and the browser store's bytes.
  async get(id: number): Promise<KnowledgeDocRecord | null> {
    const store = this.browserStore
    if (store) return (await store.get<KnowledgeDocRecord>('knowledge_docs', id)) ?? null
    const rows = await this.adapter.select<KnowledgeDocRecord>('SELECT * FROM knowledge_docs WHERE id = $1', [id])
    return rows[0] ?? null
  }

  // Up to `length` characters of the stored text from `offset`.
  async readText(id: number, offset: number, length: number): Promise<KnowledgeTextPiece | null> {
    const store = this.browserStore
    if (store) {
      const doc = await store.get<KnowledgeDocRecord>('knowledge_docs', id)
      if (!doc) return null
      const content = doc.content ?? ''
      const text = content.slice(offset, offset + length)
      return { text, next: offset + text.length, more: offset + text.length < content.length }
    }
    // One character past the piece tells whether more follows: asking the
    // text's length instead makes SQLite load the whole value a second time.
    const rows = await this.adapter.select<{ piece: string | null }>('SELECT substr(content, $2, $3) AS piece FROM knowledge_docs WHERE id = $1', [
      id,
      offset + 1,
      length + 1,
    ])
    if (!rows.length) return null
    let text = rows[0].piece ?? ''
    const more = codePoints(text) > length
    if (more) text = text.slice(0, text.length - (/[\ud800-\udbff][\udc00-\udfff]$/.test(text) ? 2 : 1))
    return { text, next: offset + codePoints(text), more }
  }

  async delete(id: number): Promise<boolean> {
    const store = this.browserStore
    if (store) {
      await store.delete('knowledge_docs', id)
      return true
    }
    // Nothing in this program creates the search index; where a database has
    // one, its entries go first, and where it has none the delete still runs.
    const index = await this.adapter.select(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name = 'knowledge_search_index'",
    )
    if (index.length) await this.adapter.execute('DELETE FROM knowledge_search_index WHERE doc_id = $1', [id])
    await this.adapter.execute('DELETE FROM knowledge_docs WHERE id = $1', [id])
    return true
  }
}

// Owns the page's one store. A connect that fails stores nothing, so the
// next call tries again; calls made while a connect runs share it.
export class RepositoryFactory {
  private adapter: DatabaseAdapter | null = null
  private connecting: Promise<DatabaseAdapter> | null = null

  async getAdapter(): Promise<DatabaseAdapter> {
    if (this.adapter) return this.adapter
    this.connecting ??= (async () => {
      const adapter = isDesktopShell() ? new SQLiteAdapter() : new IndexedDBAdapter()
      await adapter.connect()
      this.adapter = adapter
      return adapter
    })().finally(() => {
      this.connecting = null
    })
    return this.connecting
  }

  async sessions(): Promise<SessionsRepository> {
    return new SessionsRepository(await this.getAdapter())
  }

  async tasks(): Promise<TasksRepository> {
    return new TasksRepository(await this.getAdapter())
  }

  async messages(): Promise<MessagesRepository> {
    return new MessagesRepository(await this.getAdapter())
  }

  async files(): Promise<FilesRepository> {
    return new FilesRepository(await this.getAdapter())
  }

  async knowledge(): Promise<KnowledgeRepository> {
    return new KnowledgeRepository(await this.getAdapter())
  }

  reset(): void {
    this.adapter = null
    this.connecting = null
  }
}
