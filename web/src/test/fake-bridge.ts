// A stand-in for the desktop host, for unit and browser tests. It answers the
// same commands with the same argument and result shapes as the host:
// sql.js running the real migration texts, an in-memory file system confined
// to the home and temporary folders, in-memory protected storage, the HTTP
// facility over a given fetch, and the shell commands the interface calls.
// Failures reject with the plain error text, as the host does.
import initSqlJs, { type Database, type SqlValue as SqlJsValue } from 'sql.js'
import { base64ToBytes, bytesToBase64 } from '../lib/base64'
import type { NativeBridge } from '../lib/native/bridge'
import { DATABASE_URL } from '../lib/native/sql'
import { DATABASE_MIGRATIONS, type MigrationText } from './migration-texts'

type Handler = (args: Record<string, unknown>) => unknown

export interface FakeBridgeOptions {
  // The sql.js WebAssembly binary (tests read it from node_modules).
  wasmBinary: ArrayBuffer | Uint8Array
  home?: string
  temp?: string
  // false: protected storage reports that it keeps secrets for the session only.
  persistentSecrets?: boolean
  // Serves the HTTP facility; defaults to the global fetch.
  fetch?: typeof fetch
  migrations?: readonly MigrationText[]
}

export interface FakeCall {
  command: string
  args: Record<string, unknown>
}

export interface FakeBridge extends NativeBridge {
  readonly home: string
  readonly temp: string
  readonly files: FakeFileSystem
  readonly secrets: Map<string, string>
  readonly calls: FakeCall[]
  readonly shell: { alwaysOnTop: boolean }
  // The database behind plugin:sql, once it has been loaded.
  database(): Database | null
  // Replaces (or with null restores) the answer of one command.
  override(command: string, handler: Handler | null): void
  install(target?: Window): () => void
}

// ---------------------------------------------------------------- paths

function normalizePosix(path: string): string {
  const absolute = path.startsWith('/')
  const parts: string[] = []
  for (const part of path.split('/')) {
    if (!part || part === '.') continue
    if (part === '..') {
      if (parts.length && parts[parts.length - 1] !== '..') parts.pop()
      else if (!absolute) parts.push('..')
      continue
    }
    parts.push(part)
  }
  const joined = parts.join('/')
  if (absolute) return '/' + joined
  return joined || '.'
}

function dirnamePosix(path: string): string {
  const normalized = normalizePosix(path)
  const cut = normalized.lastIndexOf('/')
  if (cut < 0) return '.'
  if (cut === 0) return '/'
  return normalized.slice(0, cut)
}

function basenamePosix(path: string): string {
  const normalized = normalizePosix(path)
  return normalized === '/' ? '' : normalized.slice(normalized.lastIndexOf('/') + 1)
}

function extnamePosix(path: string): string {
  const base = basenamePosix(path)
  const dot = base.lastIndexOf('.')
  return dot > 0 ? base.slice(dot + 1) : ''
}

// ---------------------------------------------------------- file system

// `mode`: the permission bits the page asked for when it made the entry.
type FsNode = { kind: 'file'; data: Uint8Array; mtime: number; mode?: number } | { kind: 'dir'; mtime: number; mode?: number }

export class FakeFileSystem {
  private readonly nodes = new Map<string, FsNode>()
  private readonly roots: string[]

  constructor(roots: string[]) {
    this.roots = roots.map(normalizePosix)
    this.nodes.set('/', { kind: 'dir', mtime: Date.now() })
    for (const root of this.roots) this.mkdirAll(root)
  }

  // The scope check: absolute paths inside one of the roots, after `..` is
  // resolved. Relative paths are refused like paths outside.
  checked(path: unknown): string {
    if (typeof path !== 'string' || !path.startsWith('/')) throw `forbidden path: ${String(path)}`
    const normalized = normalizePosix(path)
    const inside = this.roots.some((root) => normalized === root || normalized.startsWith(root + '/'))
    if (!inside) throw `forbidden path: ${path}`
    return normalized
  }

  private mkdirAll(path: string): void {
    let current = ''
    for (const part of path.split('/').filter(Boolean)) {
      current += '/' + part
      const node = this.nodes.get(current)
      if (node?.kind === 'file') throw `Failed to create directory ${path}: Not a directory (os error 20)`
      if (!node) this.nodes.set(current, { kind: 'dir', mtime: Date.now() })
    }
  }

  private parentMustExist(path: string, action: string): void {
    const parent = this.nodes.get(dirnamePosix(path))
    if (parent?.kind !== 'dir') throw `Failed to ${action} ${path}: No such file or directory (os error 2)`
  }

  exists(path: string): boolean {
    return this.nodes.has(normalizePosix(path))
  }

  isDirectory(path: string): boolean {
    return this.nodes.get(normalizePosix(path))?.kind === 'dir'
  }

  mkdir(path: string, recursive: boolean, mode?: number): void {
    const node = this.nodes.get(path)
    if (node?.kind === 'dir' && recursive) return
    if (node) throw `Failed to create directory ${path}: File exists (os error 17)`
    if (recursive) {
      this.mkdirAll(path)
    } else {
      this.parentMustExist(path, 'create directory')
      this.nodes.set(path, { kind: 'dir', mtime: Date.now() })
    }
    const made = this.nodes.get(path)
    if (made && mode !== undefined) made.mode = mode
  }

  // Test helper: the mode the page gave the entry when it made it.
  modeOf(path: string): number | undefined {
    return this.nodes.get(normalizePosix(path))?.mode
  }

  readBytes(path: string): Uint8Array {
    const node = this.nodes.get(normalizePosix(path))
    if (!node) throw `Failed to read ${path}: No such file or directory (os error 2)`
    if (node.kind !== 'file') throw `Failed to read ${path}: Is a directory (os error 21)`
    return node.data
  }

  readText(path: string): string {
    return new TextDecoder().decode(this.readBytes(path))
  }

  writeBytes(path: string, data: Uint8Array, append = false, mode?: number): void {
    const normalized = normalizePosix(path)
    const existing = this.nodes.get(normalized)
    if (existing?.kind === 'dir') throw `Failed to write ${path}: Is a directory (os error 21)`
    this.parentMustExist(normalized, 'write')
    let bytes = data
    if (append && existing?.kind === 'file') {
      bytes = new Uint8Array(existing.data.length + data.length)
      bytes.set(existing.data)
      bytes.set(data, existing.data.length)
    }
    this.nodes.set(normalized, { kind: 'file', data: bytes, mtime: Date.now(), mode: existing ? existing.mode : mode })
  }

  writeText(path: string, text: string, append = false): void {
    this.writeBytes(path, new TextEncoder().encode(text), append)
  }

  // Test helper: writes a file, creating its folders.
  put(path: string, text: string): void {
    this.mkdirAll(dirnamePosix(normalizePosix(path)))
    this.writeText(path, text)
  }

  list(path: string): { name: string; isDirectory: boolean; isFile: boolean; isSymlink: boolean }[] {
    const node = this.nodes.get(path)
    if (node?.kind !== 'dir') throw `Failed to read directory ${path}: No such file or directory (os error 2)`
    const prefix = path === '/' ? '/' : path + '/'
    const entries = []
    for (const [candidate, child] of this.nodes) {
      if (!candidate.startsWith(prefix) || candidate === path) continue
      const name = candidate.slice(prefix.length)
      if (name.includes('/')) continue
      entries.push({ name, isDirectory: child.kind === 'dir', isFile: child.kind === 'file', isSymlink: false })
    }
    return entries.sort((a, b) => a.name.localeCompare(b.name))
  }

  remove(path: string, recursive: boolean): void {
    const node = this.nodes.get(path)
    if (!node) throw `Failed to remove ${path}: No such file or directory (os error 2)`
    if (node.kind === 'dir') {
      const children = [...this.nodes.keys()].filter((candidate) => candidate.startsWith(path + '/'))
      if (children.length && !recursive) throw `Failed to remove ${path}: Directory not empty (os error 39)`
      for (const child of children) this.nodes.delete(child)
    }
    this.nodes.delete(path)
  }

  stat(path: string): { isFile: boolean; isDirectory: boolean; isSymlink: boolean; size: number; mtime: number } {
    const node = this.nodes.get(path)
    if (!node) throw `Failed to get metadata of ${path}: No such file or directory (os error 2)`
    return {
      isFile: node.kind === 'file',
      isDirectory: node.kind === 'dir',
      isSymlink: false,
      size: node.kind === 'file' ? node.data.length : 4096,
      mtime: node.mtime,
    }
  }
}

// ------------------------------------------------------------------ sql

function bindValues(values: unknown): Record<string, SqlJsValue> {
  const bound: Record<string, SqlJsValue> = {}
  if (!Array.isArray(values)) return bound
  values.forEach((value, index) => {
    let converted: SqlJsValue
    if (value === null || value === undefined) converted = null
    else if (typeof value === 'boolean') converted = value ? 1 : 0
    else if (typeof value === 'number' || typeof value === 'string') converted = value
    else converted = JSON.stringify(value)
    bound[`$${index + 1}`] = converted
  })
  return bound
}

function applyMigrations(db: Database, migrations: readonly MigrationText[]): void {
  db.exec(
    'CREATE TABLE IF NOT EXISTS _lumendesk_migrations (version INTEGER PRIMARY KEY, description TEXT NOT NULL, ' +
      'installed_on TEXT NOT NULL DEFAULT (datetime(\'now\')), success INTEGER NOT NULL, checksum TEXT NOT NULL)',
  )
  const applied = new Map<number, string>()
  const rows = db.exec('SELECT version, checksum FROM _lumendesk_migrations')
  for (const row of rows[0]?.values ?? []) applied.set(Number(row[0]), String(row[1]))
  for (const migration of [...migrations].sort((a, b) => a.version - b.version)) {
    // The text itself stands in for the host's digest of it.
    const recorded = applied.get(migration.version)
    if (recorded !== undefined) {
      if (recorded !== migration.sql) throw `migration ${migration.version} was previously applied but has been modified`
      continue
    }
    db.exec('BEGIN')
    try {
      db.exec(migration.sql)
      db.run('INSERT INTO _lumendesk_migrations (version, description, success, checksum) VALUES ($1, $2, 1, $3)', {
        $1: migration.version,
        $2: migration.description,
        $3: migration.sql,
      })
      db.exec('COMMIT')
    } catch (error) {
      db.exec('ROLLBACK')
      throw error instanceof Error ? error.message : String(error)
    }
  }
}

// ---------------------------------------------------------------- bridge

export async function createFakeBridge(options: FakeBridgeOptions): Promise<FakeBridge> {
  const SQL = await initSqlJs({ wasmBinary: options.wasmBinary as ArrayBuffer })
  const home = normalizePosix(options.home ?? '/home/tester')
  const temp = normalizePosix(options.temp ?? '/tmp')
  const files = new FakeFileSystem([home, temp])
  const secrets = new Map<string, string>()
  const calls: FakeCall[] = []
  const overrides = new Map<string, Handler>()
  const shell = { alwaysOnTop: false }
  const migrations = options.migrations ?? DATABASE_MIGRATIONS
  const fetchImpl = options.fetch ?? ((input: RequestInfo | URL, init?: RequestInit) => fetch(input, init))

  let db: Database | null = null
  let migrated = false
  const loaded = new Set<string>()

  const unsupportedDatabase = (name: unknown) => `unsupported database ${String(name)}: only ${DATABASE_URL} can be opened`

  const checkedDb = (name: unknown): Database => {
    if (name !== DATABASE_URL) throw unsupportedDatabase(name)
    if (!db || !loaded.has(name)) throw `database ${name} is not loaded`
    return db
  }

  const requests = new Map<number, { method: string; url: string; headers: [string, string][]; body: string | null; controller: AbortController }>()
  const bodies = new Map<number, ReadableStreamDefaultReader<Uint8Array>>()
  let nextId = 1

  const handlers: Record<string, Handler> = {
    'plugin:sql|load': ({ db: name }) => {
      if (name !== DATABASE_URL) throw unsupportedDatabase(name)
      db ??= new SQL.Database()
      db.exec('PRAGMA foreign_keys = ON')
      if (!migrated) {
        applyMigrations(db, migrations)
        migrated = true
      }
      loaded.add(name)
      return name
    },
    'plugin:sql|execute': ({ db: name, query, values }) => {
      const database = checkedDb(name)
      const text = String(query)
      if (/^\s*(ATTACH|DETACH)\b/i.test(text)) throw 'not authorized'
      if (Array.isArray(values) && values.length) database.run(text, bindValues(values))
      else database.exec(text)
      const rowsAffected = database.getRowsModified()
      const lastInsertId = Number(database.exec('SELECT last_insert_rowid()')[0]?.values[0]?.[0] ?? 0)
      return { rowsAffected, lastInsertId }
    },
    'plugin:sql|select': ({ db: name, query, values }) => {
      const database = checkedDb(name)
      const statement = database.prepare(String(query))
      try {
        statement.bind(bindValues(values))
        const rows: Record<string, unknown>[] = []
        while (statement.step()) rows.push(statement.getAsObject())
        return rows
      } finally {
        statement.free()
      }
    },
    'plugin:sql|close': ({ db: name }) => {
      if (name === undefined) loaded.clear()
      else loaded.delete(String(name))
      return true
    },

    'plugin:path|resolve_directory': ({ directory }) => {
      const folders: Record<string, string> = {
        home,
        temp,
        download: `${home}/Downloads`,
        desktop: `${home}/Desktop`,
        document: `${home}/Documents`,
        config: `${home}/.config`,
        data: `${home}/.local/share`,
        resource: '/opt/lumendesk/resources',
      }
      const folder = folders[String(directory)]
      if (!folder) throw `unknown directory: ${String(directory)}`
      return folder
    },
    'plugin:path|join': ({ paths }) => normalizePosix((paths as string[]).filter(Boolean).join('/')),
    'plugin:path|normalize': ({ path }) => normalizePosix(String(path)),
    'plugin:path|dirname': ({ path }) => dirnamePosix(String(path)),
    'plugin:path|basename': ({ path }) => basenamePosix(String(path)),
    'plugin:path|extname': ({ path }) => extnamePosix(String(path)),
    'plugin:path|is_absolute': ({ path }) => String(path).startsWith('/'),

    'plugin:fs|exists': ({ path }) => files.exists(files.checked(path)),
    'plugin:fs|read_text_file': ({ path }) => files.readText(files.checked(path)),
    'plugin:fs|write_text_file': ({ path, contents, append }) => {
      files.writeText(files.checked(path), String(contents), append === true)
      return null
    },
    'plugin:fs|mkdir': ({ path, recursive, mode }) => {
      files.mkdir(files.checked(path), recursive === true, typeof mode === 'number' ? mode : undefined)
      return null
    },
    'plugin:fs|read_dir': ({ path }) => files.list(files.checked(path)),
    'plugin:fs|remove': ({ path, recursive }) => {
      files.remove(files.checked(path), recursive === true)
      return null
    },
    'plugin:fs|read_file': ({ path }) => bytesToBase64(files.readBytes(files.checked(path))),
    'plugin:fs|write_file': ({ path, data, mode }) => {
      files.writeBytes(files.checked(path), base64ToBytes(String(data)), false, typeof mode === 'number' ? mode : undefined)
      return null
    },
    'plugin:fs|copy_file': ({ fromPath, toPath }) => {
      files.writeBytes(files.checked(toPath), files.readBytes(files.checked(fromPath)), false)
      return null
    },
    'plugin:fs|stat': ({ path }) => files.stat(files.checked(path)),
    // The fake window has no file chooser: nothing is ever picked there.
    'plugin:fs|copy_picked_file': ({ name, toPath }) => {
      files.checked(toPath)
      throw `not a picked file: ${String(name)}`
    },

    'plugin:secrets|get': ({ name }) => secrets.get(String(name)) ?? null,
    'plugin:secrets|set': ({ name, value }) => {
      if (typeof name !== 'string' || !name) throw 'secret name is required'
      secrets.set(name, String(value))
      return { persistent: options.persistentSecrets ?? true }
    },
    'plugin:secrets|delete': ({ name }) => {
      secrets.delete(String(name))
      return null
    },

    'plugin:http|fetch': ({ method, url, headers, body }) => {
      const id = nextId++
      requests.set(id, {
        method: String(method),
        url: String(url),
        headers: (headers as [string, string][]) ?? [],
        body: typeof body === 'string' ? body : null,
        controller: new AbortController(),
      })
      return id
    },
    'plugin:http|fetch_send': async ({ rid }) => {
      const request = requests.get(Number(rid))
      if (!request) throw `unknown request: ${String(rid)}`
      requests.delete(Number(rid))
      const response = await fetchImpl(request.url, {
        method: request.method,
        headers: request.headers,
        body: request.body === null ? undefined : (base64ToBytes(request.body) as BodyInit),
        signal: request.controller.signal,
      })
      const bodyId = nextId++
      if (response.body) bodies.set(bodyId, response.body.getReader())
      return {
        status: response.status,
        statusText: response.statusText,
        url: response.url || request.url,
        headers: [...response.headers.entries()],
        rid: bodyId,
      }
    },
    'plugin:http|fetch_read_body': async ({ rid }) => {
      const reader = bodies.get(Number(rid))
      if (!reader) return null
      const chunk = await reader.read()
      if (chunk.done) {
        bodies.delete(Number(rid))
        return null
      }
      return bytesToBase64(chunk.value)
    },
    'plugin:http|fetch_cancel': ({ rid }) => {
      requests.get(Number(rid))?.controller.abort()
      return null
    },
    'plugin:http|fetch_cancel_body': ({ rid }) => {
      bodies.get(Number(rid))?.cancel().catch(() => undefined)
      bodies.delete(Number(rid))
      return null
    },

    set_always_on_top: ({ alwaysOnTop }) => {
      if (typeof alwaysOnTop !== 'boolean') {
        throw `invalid args \`alwaysOnTop\` for command \`set_always_on_top\`: invalid type: ${JSON.stringify(alwaysOnTop)}, expected a boolean`
      }
      shell.alwaysOnTop = alwaysOnTop
      return null
    },
    get_desktop_arch: () => 'x86_64',
    quit_application: () => null,

    // Choosers answer "cancelled" and confirmations "yes" unless a test
    // overrides them.
    'plugin:dialog|save': () => null,
    'plugin:dialog|open': () => null,
    'plugin:dialog|confirm': () => true,
    'plugin:dialog|ask': () => true,
    'plugin:dialog|message': () => null,
    'plugin:app|version': () => '1.6.16',
    'plugin:app|name': () => 'Lumendesk',
    'plugin:opener|open_url': ({ url }) => {
      if (typeof url !== 'string' || !/^(https?|mailto|tel):/.test(url)) throw `url not allowed on the configured scope: ${String(url)}`
      return null
    },
  }

  const invoke = async (command: string, args?: object): Promise<unknown> => {
    // Arguments and results cross a JSON channel in the real host.
    const payload = JSON.parse(JSON.stringify(args ?? {})) as Record<string, unknown>
    calls.push({ command, args: payload })
    const handler = overrides.get(command) ?? handlers[command]
    // The native host's grant check answers every facility key it has no
    // grant for; other names are the application's own commands.
    if (!handler) throw command.startsWith('plugin:') ? `Command ${command} not allowed by ACL` : `Command ${command} not found`
    try {
      const result = await handler(payload)
      return result === undefined ? null : JSON.parse(JSON.stringify(result))
    } catch (error) {
      throw error instanceof Error ? error.message : error
    }
  }

  return {
    home,
    temp,
    files,
    secrets,
    calls,
    shell,
    invoke,
    database: () => db,
    override(command, handler) {
      if (handler) overrides.set(command, handler)
      else overrides.delete(command)
    },
    install(target = window) {
      const bridge: NativeBridge = { invoke }
      target.__LUMENDESK_IPC__ = bridge
      return () => {
        if (target.__LUMENDESK_IPC__ === bridge) delete target.__LUMENDESK_IPC__
      }
    },
  }
}
