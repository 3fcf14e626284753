import { afterEach, describe, expect, it } from 'vitest'
import { invokeNative, isDesktopShell, NativeCommandError } from '../lib/native/bridge'
import { exists, mkdir, readDir, readFile, readTextFile, remove, stat, writeFile, writeTextFile } from '../lib/native/fs'
import { httpFetch } from '../lib/native/http'
import { join, resolveDirectory, separator } from '../lib/native/path'
import { deleteSecret, getSecret, setSecret } from '../lib/native/secrets'
import { SqlConnection } from '../lib/native/sql'
import { DATABASE_MIGRATIONS, migrationTexts } from './migration-texts'
import { installFakeBridge, resetPage } from './native'

afterEach(resetPage)

describe('migration texts taken from the native .sql files', () => {
  it('are the seven migrations in order, each in the stored layout', () => {
    expect(DATABASE_MIGRATIONS.map((migration) => [migration.version, migration.description])).toEqual([
      [1, 'create_tasks_and_messages_tables'],
      [2, 'add_tool_result_fields'],
      [3, 'create_files_table'],
      [4, 'create_settings_table'],
      [5, 'create_sessions_table_and_update_tasks'],
      [6, 'add_attachments_to_messages'],
      [7, 'add_favorite_to_tasks'],
    ])
    for (const migration of DATABASE_MIGRATIONS) {
      expect(migration.sql.startsWith('\n                ')).toBe(true)
      expect(migration.sql.endsWith('\n            ')).toBe(true)
    }
  })

  it('refuses a folder with a gap or a stray file name', () => {
    expect(() => migrationTexts({ '/m/0001_a.sql': 'x', '/m/0003_c.sql': 'y' })).toThrow('Migration 2 is missing')
    expect(() => migrationTexts({ '/m/1_a.sql': 'x' })).toThrow('Not a migration file name: /m/1_a.sql')
    expect(() => migrationTexts({})).toThrow('No migration files found')
  })
})

describe('fake host', () => {
  it('is what the interface detects as the desktop shell', async () => {
    expect(isDesktopShell()).toBe(false)
    await installFakeBridge()
    expect(isDesktopShell()).toBe(true)
  })

  it('migrates lumendesk.db to version 7 on load, once, with foreign keys enforced', async () => {
    const fake = await installFakeBridge()
    const db = await SqlConnection.load()
    await SqlConnection.load()
    const tables = await db.select<{ name: string }>(
      "SELECT name FROM sqlite_master WHERE type = 'table' AND name NOT LIKE 'sqlite_%' AND name NOT LIKE '\\_%' ESCAPE '\\' ORDER BY name",
    )
    expect(tables.map((row) => row.name)).toEqual(['files', 'messages', 'sessions', 'settings', 'tasks'])
    expect(fake.database()?.exec('SELECT COUNT(*) FROM _lumendesk_migrations')[0].values[0][0]).toBe(7)

    await db.execute('INSERT INTO tasks (id, prompt) VALUES ($1, $2)', ['t1', 'hello'])
    const [task] = await db.select<{ status: string; task_index: number; favorite: number; created_at: string }>(
      'SELECT status, task_index, favorite, created_at FROM tasks WHERE id = $1',
      ['t1'],
    )
    expect(task).toMatchObject({ status: 'running', task_index: 1, favorite: 0 })
    expect(task.created_at).toMatch(/^\d{4}-\d{2}-\d{2} \d{2}:\d{2}:\d{2}$/)

    const inserted = await db.execute('INSERT INTO messages (task_id, type, content) VALUES ($1, $2, $3)', ['t1', 'text', 'x'])
    expect(inserted).toEqual({ rowsAffected: 1, lastInsertId: 1 })
    await db.execute('DELETE FROM tasks WHERE id = $1', ['t1'])
    expect(await db.select('SELECT * FROM messages')).toEqual([])
  })

  it('binds parameters by number, whatever their order in the text', async () => {
    await installFakeBridge()
    const db = await SqlConnection.load()
    await db.execute('INSERT INTO settings (value, key) VALUES ($2, $1)', ['k', '"v"'])
    expect(await db.select('SELECT key, value FROM settings WHERE key = $1', ["k' OR '1'='1"])).toEqual([])
    expect(await db.select('SELECT key, value FROM settings')).toEqual([{ key: 'k', value: '"v"' }])
  })

  it('refuses other databases and ATTACH', async () => {
    await installFakeBridge()
    await expect(SqlConnection.load('sqlite:other.db')).rejects.toThrow('unsupported database sqlite:other.db: only sqlite:lumendesk.db can be opened')
    const db = await SqlConnection.load()
    await expect(db.execute("ATTACH DATABASE '/tmp/x.db' AS x")).rejects.toThrow('not authorized')
  })

  it('keeps files inside the home and temporary folders', async () => {
    const fake = await installFakeBridge({ home: '/home/ann' })
    expect(await resolveDirectory('home')).toBe('/home/ann')
    expect(await join('/home/ann', '.lumendesk', 'SOUL.md')).toBe('/home/ann/.lumendesk/SOUL.md')
    expect(await separator()).toBe('/')

    await mkdir('/home/ann/.lumendesk/logs', { recursive: true })
    await writeTextFile('/home/ann/.lumendesk/a.txt', 'one')
    await writeTextFile('/home/ann/.lumendesk/a.txt', ' two', { append: true })
    expect(await readTextFile('/home/ann/.lumendesk/a.txt')).toBe('one two')
    await writeFile('/tmp/b.bin', new Uint8Array([0, 255, 7]))
    expect([...(await readFile('/tmp/b.bin'))]).toEqual([0, 255, 7])
    expect(await stat('/tmp/b.bin')).toMatchObject({ isFile: true, size: 3 })
    expect((await readDir('/home/ann/.lumendesk')).map((entry) => entry.name)).toEqual(['a.txt', 'logs'])

    for (const path of ['/etc/hostname', '/home/ann/../bob/x', 'relative/path', '/home/anna/x']) {
      await expect(exists(path)).rejects.toThrow(`forbidden path: ${path}`)
    }
    await expect(writeTextFile('/home/ann/missing/x.txt', 'x')).rejects.toThrow(/No such file or directory/)
    await expect(remove('/home/ann/.lumendesk')).rejects.toThrow(/Directory not empty/)
    await remove('/home/ann/.lumendesk', { recursive: true })
    expect(fake.files.exists('/home/ann/.lumendesk/a.txt')).toBe(false)
  })

  it('keeps secrets and says when they only last the session', async () => {
    const fake = await installFakeBridge({ persistentSecrets: false })
    expect(await getSecret('x')).toBeNull()
    expect(await setSecret('x', 'value')).toEqual({ persistent: false })
    expect(await getSecret('x')).toBe('value')
    await deleteSecret('x')
    expect(fake.secrets.size).toBe(0)
  })

  it('rejects with the host text, unchanged', async () => {
    await installFakeBridge()
    const failure = invokeNative('no_such_command')
    await expect(failure).rejects.toBeInstanceOf(NativeCommandError)
    await expect(failure).rejects.toThrow('Command no_such_command not found')
    for (const key of ['plugin:opener|open_path', 'plugin:fs|size']) {
      await expect(invokeNative(key, { path: '/home/user' })).rejects.toThrow(`Command ${key} not allowed by ACL`)
    }
    await expect(invokeNative('set_always_on_top', { alwaysOnTop: 'true' })).rejects.toThrow(
      /^invalid args `alwaysOnTop` for command `set_always_on_top`/,
    )
  })

  it('streams a response through the HTTP facility', async () => {
    const seen: Request[] = []
    await installFakeBridge({
      fetch: async (input, init) => {
        seen.push(new Request(input, init))
        const body = new ReadableStream<Uint8Array>({
          start(controller) {
            controller.enqueue(new TextEncoder().encode('part one, '))
            controller.enqueue(new TextEncoder().encode('part two'))
            controller.close()
          },
        })
        return new Response(body, { status: 201, statusText: 'Created', headers: { 'X-Reply': 'yes' } })
      },
    })
    const response = await httpFetch('https://account.lumendesk.example/auth/me', {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: '{"a":1}',
    })
    expect(response.status).toBe(201)
    expect(response.headers.get('x-reply')).toBe('yes')
    expect(await response.text()).toBe('part one, part two')
    expect(seen[0].method).toBe('POST')
    expect(await seen[0].text()).toBe('{"a":1}')
  })
})
