import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeBridge } from '../../test/fake-bridge'
import { parseTimestampMs } from '../../services/db-time'
import { installFakeBridge, resetPage } from '../../test/native'
import {
  applyRunResultToTask,
  createFileRecord,
  createKnowledgeDoc,
  createKnowledgeDocFromPieces,
  createMessage,
  createSession,
  createTask,
  deleteKnowledgeDoc,
  deleteTask,
  deleteTaskMessages,
  getKnowledgeDoc,
  getTask,
  listKnowledgeDocs,
  readKnowledgeDocText,
  listSessions,
  listTaskFiles,
  listTaskMessageHeads,
  listTaskMessages,
  listTasks,
  resetDatabaseForTesting,
  updateTask,
} from './index'
import { extractTextPieces } from '../knowledge/knowledge-storage'
import { messageHeads, textHead } from './repositories'

const SQLITE_TIME = /^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/
const ISO_TIME = /^\d{4}-\d{2}-\d{2}T\d{2}:\d{2}:\d{2}\.\d{3}Z$/

let bridge: FakeBridge
let consoleLog: ReturnType<typeof vi.spyOn>

beforeEach(async () => {
  bridge = await installFakeBridge()
  consoleLog = vi.spyOn(console, 'log').mockImplementation(() => undefined)
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
})

afterEach(async () => {
  resetDatabaseForTesting()
  await resetPage()
})

const rows = (query: string) => bridge.database()!.exec(query)[0]?.values ?? []
const pinnedLines = () => consoleLog.mock.calls.filter((call) => call[0] === '[SQLite] Added pinned column to tasks table')

async function task(id: string, prompt = `prompt ${id}`) {
  return createTask({ id, session_id: 'session-1', task_index: 1, prompt })
}

describe('opening lumendesk.db', () => {
  it('adds pinned and knowledge_docs on top of the migrations once, and reopens quietly', async () => {
    expect(await listTasks()).toEqual([])
    expect(pinnedLines()).toHaveLength(1)
    const columns = rows('PRAGMA table_info(tasks)').map((column) => column[1])
    expect(columns).toEqual(['id', 'prompt', 'status', 'cost', 'duration', 'created_at', 'updated_at', 'session_id', 'task_index', 'favorite', 'pinned'])
    expect(rows("SELECT name FROM sqlite_master WHERE name = 'idx_knowledge_docs_filename'")).toHaveLength(1)

    resetDatabaseForTesting()
    expect(await listKnowledgeDocs()).toEqual([])
    expect(pinnedLines()).toHaveLength(1)
  })

  it('does not take another failure of the pinned step for an existing column, and tries again on the next call', async () => {
    const invoke = bridge.invoke
    let locked = true
    window.__LUMENDESK_IPC__ = {
      invoke: (command, args) => {
        const query = String((args as { query?: unknown } | undefined)?.query)
        if (locked && command === 'plugin:sql|execute' && query.startsWith('ALTER TABLE tasks ADD COLUMN pinned')) {
          return Promise.reject('database is locked')
        }
        return invoke(command, args)
      },
    }
    await expect(listTasks()).rejects.toThrow('database is locked')
    locked = false
    expect(await listTasks()).toEqual([])
    expect(pinnedLines()).toHaveLength(1)
  })
})

describe('tasks', () => {
  it('lists pinned tasks first, then the newest, with SQLite times on tasks and ISO times on sessions', async () => {
    const session = await createSession({ id: 'session-1', prompt: 'first question' })
    expect(session).toMatchObject({ task_count: 0, created_at: expect.stringMatching(ISO_TIME) })
    expect(await listSessions()).toEqual([session])

    for (const id of ['old', 'middle', 'new']) await task(id)
    const created = await getTask('new')
    expect(created).toMatchObject({ status: 'running', cost: null, duration: null, task_index: 1, favorite: false, pinned: false })
    expect(created!.created_at).toMatch(SQLITE_TIME)
    // Both forms read as UTC, a moment ago.
    for (const text of [created!.created_at, session.created_at]) {
      expect(Math.abs(parseTimestampMs(text)! - Date.now())).toBeLessThan(5_000)
    }

    bridge.database()!.run("UPDATE tasks SET created_at = '2024-01-01 08:00:00' WHERE id = 'old'")
    bridge.database()!.run("UPDATE tasks SET created_at = '2024-06-01 08:00:00' WHERE id = 'middle'")
    await updateTask('old', { pinned: true })
    expect((await listTasks()).map((entry) => [entry.id, entry.pinned])).toEqual([
      ['old', true],
      ['new', false],
      ['middle', false],
    ])
  })

  it('stores booleans as 1/0, stamps updated_at with SQLite time, and answers null for a missing task', async () => {
    await task('t1')
    bridge.database()!.run("UPDATE tasks SET updated_at = '2024-01-01 00:00:00'")
    const updated = await updateTask('t1', { pinned: true, favorite: false, prompt: 'renamed' })
    expect(updated).toMatchObject({ pinned: true, favorite: false, prompt: 'renamed' })
    expect(updated!.updated_at).toMatch(SQLITE_TIME)
    expect(updated!.updated_at).not.toBe('2024-01-01 00:00:00')
    expect(rows("SELECT pinned, favorite FROM tasks WHERE id = 't1'")).toEqual([[1, 0]])
    expect(await updateTask('missing', { status: 'stopped' })).toBeNull()
  })

  it('refuses a field name outside the task columns, before any statement is built', async () => {
    await task('t1')
    const fields = { status: 'completed', "prompt = 'x', id": 'y' } as unknown as Parameters<typeof updateTask>[1]
    await expect(updateTask('t1', fields)).rejects.toThrow("Unknown task field: prompt = 'x', id")
    await expect(updateTask('t1', { created_at: 'then' } as never)).rejects.toThrow('Unknown task field: created_at')
    expect(await getTask('t1')).toMatchObject({ status: 'running', prompt: 'prompt t1' })
  })

  it.each([
    ['result', 'success', { status: 'completed', cost: 0.25, duration: 1200 }],
    ['result', 'error_max_turns', { status: 'running', cost: 0.25, duration: 1200 }],
    ['result', 'error_during_execution', { status: 'error', cost: 0.25, duration: 1200 }],
    ['error', undefined, { status: 'error', cost: null, duration: null }],
    ['assistant', undefined, { status: 'running', cost: null, duration: null }],
  ])('applies a run event %s/%s to its task', async (eventType, subtype, expected) => {
    await task('t1')
    await applyRunResultToTask('t1', eventType, 0.25, 1200, subtype)
    expect(await getTask('t1')).toMatchObject(expected)
  })
})

describe('messages and files', () => {
  it('answers the inserted rows, with empty optional texts stored as NULL', async () => {
    await task('t1')
    const first = await createMessage({ task_id: 't1', type: 'user', content: 'hello', tool_name: '', attachments: '[]' })
    const second = await createMessage({ task_id: 't1', type: 'assistant', content: 'hi' })
    expect(first).toEqual({
      id: expect.any(Number),
      task_id: 't1',
      type: 'user',
      content: 'hello',
      tool_name: null,
      tool_input: null,
      tool_output: null,
      tool_use_id: null,
      subtype: null,
      error_message: null,
      attachments: '[]',
      created_at: expect.stringMatching(ISO_TIME),
    })
    expect(second.id).toBeGreaterThan(first.id)
    expect((await listTaskMessages('t1')).map((message) => message.content)).toEqual(['hello', 'hi'])

    const file = await createFileRecord({ task_id: 't1', name: 'a.md', type: 'text/markdown', path: '/home/tester/a.md' })
    expect(file).toMatchObject({ is_favorite: false, preview: null, thumbnail: null, created_at: expect.stringMatching(ISO_TIME) })
    expect(await listTaskFiles('t1')).toEqual([file])
  })

  it.each([
    ['the first rows', () => ({ limit: 2 }), ['a', 'b']],
    ['the rows after one', (ids: number[]) => ({ afterId: ids[1] }), ['c', 'd']],
    ['some rows after one', (ids: number[]) => ({ afterId: ids[0], limit: 2 }), ['b', 'c']],
    ['nothing after the last', (ids: number[]) => ({ afterId: ids[3] }), []],
  ])('reads part of a task’s messages in order: %s', async (_case, range, expected) => {
    await task('t1')
    await task('t2')
    const ids: number[] = []
    for (const content of ['a', 'b', 'c', 'd']) {
      ids.push((await createMessage({ task_id: 't1', type: 'user', content })).id)
      await createMessage({ task_id: 't2', type: 'user', content: `other ${content}` })
    }
    expect((await listTaskMessages('t1', range(ids))).map((message) => message.content)).toEqual(expected)
  })

  it('reads the first rows with each long answer cut to its first lines, the rest whole', async () => {
    await task('t1')
    await task('t2')
    const long = Array.from({ length: 30 }, (_, index) => `第 ${index} 行: $x_{${index}}$`).join('\n')
    const stored = [
      { type: 'user', content: long },
      { type: 'text', content: long },
      { type: 'text', content: 'Short' },
      { type: 'tool_result', tool_output: long },
      { type: 'text', content: `${long}\nlast` },
    ]
    const ids: number[] = []
    for (const row of stored) {
      ids.push((await createMessage({ task_id: 't1', ...row })).id)
      await createMessage({ task_id: 't2', type: 'text', content: long })
    }
    const heads = await listTaskMessageHeads('t1', 4, 100)
    expect(heads.rows.map((row) => [row.type, row.content, row.tool_output])).toEqual([
      ['user', long, null],
      ['text', textHead(long, 100), null],
      ['text', 'Short', null],
      ['tool_result', null, long],
    ])
    expect(textHead(long, 100)).toMatch(/^第 0 行[^]*\n$/)
    expect(textHead(long, 100).length).toBeLessThanOrEqual(100)
    expect([...heads.cut]).toEqual([[ids[1], long.length]])
    // The plain browser's store cuts the same rows in the same way.
    expect(heads).toEqual(messageHeads(await listTaskMessages('t1', { limit: 4 }), 100))
  })

  it('counts and deletes the messages of one task, 0 when it has none', async () => {
    await task('t1')
    await task('t2')
    for (const content of ['a', 'b']) await createMessage({ task_id: 't1', type: 'user', content })
    await createMessage({ task_id: 't2', type: 'user', content: 'kept' })
    expect(await deleteTaskMessages('t1')).toBe(2)
    expect(await deleteTaskMessages('t1')).toBe(0)
    expect(await listTaskMessages('t2')).toHaveLength(1)
  })

  it('takes a task’s messages and files with it', async () => {
    await task('t1')
    await task('t2')
    await createMessage({ task_id: 't1', type: 'user', content: 'gone' })
    await createFileRecord({ task_id: 't1', name: 'a', type: 'text/plain', path: '/a' })
    await createFileRecord({ task_id: 't2', name: 'b', type: 'text/plain', path: '/b' })
    expect(await deleteTask('t1')).toBe(true)
    expect(rows('SELECT task_id FROM messages')).toEqual([])
    expect(rows('SELECT task_id FROM files')).toEqual([['t2']])
  })

  it('refuses a message for a task that does not exist', async () => {
    await listTasks()
    await expect(createMessage({ task_id: 'nobody', type: 'user' })).rejects.toThrow(/FOREIGN KEY/)
  })
})

describe('knowledge documents', () => {
  it('stores an absent path as an empty text, and deletes with or without a search index', async () => {
    const link = await createKnowledgeDoc({
      filename: 'A link',
      file_type: 'text/uri-list',
      file_size: 0,
      content_type: 'link',
    })
    expect(link).toMatchObject({ file_path: '', content: null, file_data: null, created_at: expect.stringMatching(ISO_TIME) })
    expect(await deleteKnowledgeDoc(link.id)).toBe(true)

    bridge.database()!.run('CREATE TABLE knowledge_search_index (doc_id INTEGER, chunk TEXT)')
    const doc = await createKnowledgeDoc({ filename: 'notes.txt', file_type: 'text/plain', file_path: 'k1.txt', file_size: 5, content: 'notes', content_type: 'text' })
    bridge.database()!.run('INSERT INTO knowledge_search_index VALUES ($1, $2), (999, $3)', { $1: doc.id, $2: 'notes', $3: 'other' })
    await deleteKnowledgeDoc(doc.id)
    expect(await listKnowledgeDocs()).toEqual([])
    expect(rows('SELECT doc_id FROM knowledge_search_index')).toEqual([[999]])
  })

  it('lists documents without reading their text or bytes, and reads a text back in pieces', async () => {
    const text = '稀疏注意力😀'.repeat(3000)
    const doc = await createKnowledgeDoc({ filename: 'big.txt', file_type: 'text/plain', file_path: 'k2.txt', file_size: 1, content: text, content_type: 'text' })
    const link = await createKnowledgeDoc({ filename: 'A link', file_type: 'text/uri-list', file_size: 0, content: 'https://example.org', content_type: 'link' })

    const before = bridge.calls.length
    const listed = await listKnowledgeDocs()
    expect(listed.map((item) => item.filename)).toEqual(['A link', 'big.txt'])
    expect(listed.every((item) => !('content' in item) && !('file_data' in item))).toBe(true)
    const queries = bridge.calls.slice(before).map((call) => String(call.args.query ?? ''))
    const listQuery = queries.find((query) => query.includes('FROM knowledge_docs'))
    expect(listQuery).toBeDefined()
    expect(listQuery).not.toMatch(/\*|content\b|file_data/)
    // Its columns lie behind the text in a row: read from the table, a long
    // text's pages would be walked to reach them.
    const plan = bridge.database()!.exec(`EXPLAIN QUERY PLAN ${listQuery}`)[0].values.map((step) => String(step[3]))
    expect(plan).toEqual([expect.stringContaining('USING COVERING INDEX idx_knowledge_docs_listing')])

    // Pieces end to end give the text, astral characters never cut.
    let read = ''
    for (let offset = 0; ; ) {
      const piece = (await readKnowledgeDocText(doc.id, offset, 1001))!
      read += piece.text
      offset = piece.next
      if (!piece.more) break
    }
    expect(read).toBe(text)
    expect((await getKnowledgeDoc(link.id))?.content).toBe('https://example.org')
  })

  it('stores a text read in pieces whole and exactly as decoded at once, through messages smaller than the text', async () => {
    const encoder = new TextEncoder()
    // One- to four-byte characters cut by slices of 7 bytes, a byte-order
    // mark and a byte that is no UTF-8.
    const bytes = new Uint8Array([0xef, 0xbb, 0xbf, ...encoder.encode('a é 稀疏 😀\n'.repeat(40)), 0xff, ...encoder.encode('end')])
    const file = new File([bytes], 'notes.txt', { type: 'text/plain' })
    const whole = new TextDecoder().decode(bytes)
    const meta = { filename: 'notes.txt', file_type: 'text/plain', file_path: 'k3.txt', file_size: bytes.length, content_type: 'text' }

    const before = bridge.calls.length
    const doc = await createKnowledgeDocFromPieces(meta, extractTextPieces(file, { sliceBytes: 7 }))
    expect(rows(`SELECT content FROM knowledge_docs WHERE id = ${doc.id}`)).toEqual([[whole]])
    const sent = bridge.calls.slice(before).flatMap((call) => (Array.isArray(call.args.values) ? call.args.values : []))
    expect(Math.max(...sent.map((value) => (typeof value === 'string' ? value.length : 0)))).toBeLessThan(whole.length / 10)
    expect((await listKnowledgeDocs()).map((item) => item.filename)).toEqual(['notes.txt'])

    // A read that fails on the way leaves no row and no pieces behind.
    async function* failing() {
      yield 'first'
      yield 'second'
      throw new Error('the file went away')
    }
    await expect(createKnowledgeDocFromPieces({ ...meta, filename: 'gone.txt' }, failing())).rejects.toThrow('the file went away')
    expect(rows('SELECT filename FROM knowledge_docs')).toEqual([['notes.txt']])
    expect(rows('SELECT count(*) FROM temp.knowledge_text_pieces')).toEqual([[0]])
  })
})
