import { DATABASE_URL, SqlConnection, type ExecuteResult, type SqlValue } from '../../lib/native/sql'
import { setupSchema } from './schema'

// The two stores behind the data layer: lumendesk.db through the desktop
// layer's SQL facility, and IndexedDB when the interface runs in a plain
// browser.

export const NOT_CONNECTED_MESSAGE = 'Database not connected. Call connect() first.'

export type Row = Record<string, unknown>

export abstract class DatabaseAdapter {
  protected connected = false

  get isConnected(): boolean {
    return this.connected
  }

  abstract connect(): Promise<void>
  abstract select<T = Row>(query: string, values?: SqlValue[]): Promise<T[]>
  abstract execute(query: string, values?: SqlValue[]): Promise<ExecuteResult>

  protected ensureConnected(): void {
    if (!this.connected) throw new Error(NOT_CONNECTED_MESSAGE)
  }
}

export class SQLiteAdapter extends DatabaseAdapter {
  private connection: SqlConnection | null = null

  async connect(): Promise<void> {
    if (this.connection) {
      this.connected = true
      return
    }
    try {
      const connection = await SqlConnection.load(DATABASE_URL)
      await setupSchema(connection)
      this.connection = connection
      this.connected = true
      console.log('[SQLite] Connected successfully')
    } catch (error) {
      console.error('[SQLite] Failed to connect:', error)
      throw error
    }
  }

  async select<T = Row>(query: string, values: SqlValue[] = []): Promise<T[]> {
    this.ensureConnected()
    return this.connection!.select<T>(query, values)
  }

  async execute(query: string, values: SqlValue[] = []): Promise<ExecuteResult> {
    this.ensureConnected()
    return this.connection!.execute(query, values)
  }
}

// ---------------------------------------------------------------- IndexedDB

export const INDEXED_DB_NAME = 'lumendesk'
export const INDEXED_DB_VERSION = 3

export type StoreName = 'sessions' | 'tasks' | 'messages' | 'files' | 'knowledge_docs'

const STORES: Record<StoreName, { autoIncrement: boolean; indexes: string[] }> = {
  sessions: { autoIncrement: false, indexes: ['created_at'] },
  tasks: { autoIncrement: false, indexes: ['created_at', 'session_id'] },
  messages: { autoIncrement: true, indexes: ['task_id'] },
  files: { autoIncrement: true, indexes: ['task_id'] },
  knowledge_docs: { autoIncrement: true, indexes: ['created_at', 'filename'] },
}

function upgrade(db: IDBDatabase): void {
  for (const [name, store] of Object.entries(STORES)) {
    if (db.objectStoreNames.contains(name)) continue
    const created = db.createObjectStore(name, { keyPath: 'id', autoIncrement: store.autoIncrement })
    for (const index of store.indexes) created.createIndex(index, index, { unique: false })
  }
}

function completed<T>(request: IDBRequest<T>): Promise<T> {
  return new Promise((resolve, reject) => {
    request.onsuccess = () => resolve(request.result)
    request.onerror = () => reject(request.error ?? new Error('IndexedDB request failed'))
  })
}

export class IndexedDBAdapter extends DatabaseAdapter {
  private db: IDBDatabase | null = null

  async connect(): Promise<void> {
    if (this.db) {
      this.connected = true
      return
    }
    try {
      this.db = await new Promise<IDBDatabase>((resolve, reject) => {
        if (typeof indexedDB === 'undefined') throw new Error('IndexedDB is not available')
        const request = indexedDB.open(INDEXED_DB_NAME, INDEXED_DB_VERSION)
        request.onupgradeneeded = () => upgrade(request.result)
        request.onsuccess = () => resolve(request.result)
        request.onerror = () => reject(request.error ?? new Error('IndexedDB open failed'))
        request.onblocked = () => reject(new Error('IndexedDB open is blocked by another page'))
      })
      this.connected = true
      console.log('[IndexedDB] Connected successfully')
    } catch (error) {
      console.error('[IndexedDB] Failed to open:', error)
      throw error
    }
  }

  async select<T = Row>(): Promise<T[]> {
    this.ensureConnected()
    throw new Error('IndexedDB does not support SQL queries')
  }

  async execute(): Promise<ExecuteResult> {
    this.ensureConnected()
    throw new Error('IndexedDB does not support SQL execution')
  }

  private store(name: StoreName, mode: IDBTransactionMode): IDBObjectStore {
    this.ensureConnected()
    return this.db!.transaction(name, mode).objectStore(name)
  }

  async getAll<T>(name: StoreName): Promise<T[]> {
    return completed(this.store(name, 'readonly').getAll()) as Promise<T[]>
  }

  async getAllByIndex<T>(name: StoreName, index: string, value: IDBValidKey): Promise<T[]> {
    return completed(this.store(name, 'readonly').index(index).getAll(value)) as Promise<T[]>
  }

  async getKeysByIndex(name: StoreName, index: string, value: IDBValidKey): Promise<IDBValidKey[]> {
    return completed(this.store(name, 'readonly').index(index).getAllKeys(value))
  }

  async get<T>(name: StoreName, key: IDBValidKey): Promise<T | undefined> {
    return completed(this.store(name, 'readonly').get(key)) as Promise<T | undefined>
  }

  async put(name: StoreName, value: object): Promise<IDBValidKey> {
    return completed(this.store(name, 'readwrite').put(value))
  }

  async add(name: StoreName, value: object): Promise<IDBValidKey> {
    return completed(this.store(name, 'readwrite').add(value))
  }

  async delete(name: StoreName, key: IDBValidKey): Promise<void> {
    await completed(this.store(name, 'readwrite').delete(key))
  }
}
