import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type * as Database from '../../src/storage/database'
import { buildModuleHarness, type ModuleHarness } from './support/module-harness'
import { openSession, type Session } from './support/browser'
import { startStaticServer, type StaticServer } from './support/static-server'

// The data layer outside the desktop shell: the same façade on the
// browser's IndexedDB, built as a small module and loaded into a plain page.

const webDir = fileURLToPath(new URL('../..', import.meta.url))
let harness: ModuleHarness
let server: StaticServer
let session: Session

declare global {
  interface Window {
    database: typeof Database
  }
}

beforeAll(async () => {
  harness = await buildModuleHarness('src/storage/database/index.ts', 'database.js')
  server = await startStaticServer(join(webDir, 'dist'), { '/__harness/': harness.folder })
  session = await openSession({ locale: 'en-GB', bridge: null })
  await session.startOver(server.origin)
})

afterAll(async () => {
  await session.close()
  await server.close()
  harness.remove()
})

async function loadStore() {
  await session.page.goto(server.origin + '/__blank')
  await session.page.evaluate("import('/__harness/database.js').then((module) => { window.database = module })")
}

describe('the browser store in Chromium', () => {
  it('keeps sessions, tasks, messages, files and documents in IndexedDB with the SQLite orders', async () => {
    await loadStore()
    const result = await session.page.evaluate(async () => {
      const db = window.database
      await db.createSession({ id: 's1', prompt: 'first' })
      const first = await db.createTask({ id: 'old', session_id: 's1', task_index: 1, prompt: 'old task' })
      await new Promise((resolve) => setTimeout(resolve, 5))
      await db.createTask({ id: 'new', session_id: 's1', task_index: 2, prompt: 'new task' })
      await new Promise((resolve) => setTimeout(resolve, 5))
      await db.createTask({ id: 'pinned', session_id: 's1', task_index: 3, prompt: 'pinned task' })
      await db.updateTask('old', { pinned: true, prompt: 'renamed' })
      const message = await db.createMessage({ task_id: 'new', type: 'user', content: 'hello', tool_name: '' })
      await db.createMessage({ task_id: 'new', type: 'assistant', content: 'hi' })
      const file = await db.createFileRecord({ task_id: 'new', name: 'a.md', type: 'text/markdown', path: '/a.md' })
      const doc = await db.createKnowledgeDoc({ filename: 'link', file_type: 'text/uri-list', file_size: 0, content_type: 'link' })
      await db.applyRunResultToTask('new', 'result', 0.5, 900, 'success')
      return {
        first,
        order: (await db.listTasks()).map((task) => [task.id, task.pinned]),
        renamed: await db.getTask('old'),
        missing: await db.updateTask('nobody', { status: 'error' }),
        message,
        messages: (await db.listTaskMessages('new')).map((entry) => entry.content),
        file,
        doc,
        finished: await db.getTask('new'),
        refused: await db.updateTask('new', { id: 'x' } as never).then(
          () => 'accepted',
          (error: Error) => error.message,
        ),
      }
    })
    expect(result.first).toMatchObject({ status: 'running', favorite: false, pinned: false, cost: null })
    expect(result.order).toEqual([
      ['old', true],
      ['pinned', false],
      ['new', false],
    ])
    expect(result.renamed).toMatchObject({ prompt: 'renamed', pinned: true })
    expect(result.missing).toBeNull()
    expect(result.message).toMatchObject({ id: expect.any(Number), content: 'hello', tool_name: null, created_at: expect.stringMatching(/Z$/) })
    expect(result.messages).toEqual(['hello', 'hi'])
    expect(result.file).toMatchObject({ name: 'a.md', is_favorite: false, preview: null })
    expect(result.doc).toMatchObject({ filename: 'link', file_path: '', content: null })
    expect(result.finished).toMatchObject({ status: 'completed', cost: 0.5, duration: 900 })
    expect(result.refused).toBe('Unknown task field: id')

    // After a reload the data is still there and the upgrade does not run again.
    await loadStore()
    const after = await session.page.evaluate(async () => {
      const db = window.database
      const counted = await db.deleteTaskMessages('new')
      await db.deleteTask('new')
      return {
        sessions: (await db.listSessions()).map((entry) => entry.id),
        counted,
        again: await db.deleteTaskMessages('new'),
        tasks: (await db.listTasks()).map((task) => task.id),
        files: (await db.listTaskFiles('new')).length,
        docs: (await db.listKnowledgeDocs()).length,
      }
    })
    // The browser store has no cascade: the file record of the deleted task stays.
    expect(after).toEqual({ sessions: ['s1'], counted: 2, again: 0, tasks: ['old', 'pinned'], files: 1, docs: 1 })
  })
})
