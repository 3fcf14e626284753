import type { SqlConnection } from '../../lib/native/sql'

// The interface's own additions to the migrated schema, run on every connect.
// The four CREATE TABLE statements repeat what the migrations leave, so on a
// migrated database they create nothing; `pinned` and `knowledge_docs` exist
// only here.

const BASE_TABLES = [
  `CREATE TABLE IF NOT EXISTS sessions (
    id TEXT PRIMARY KEY,
    prompt TEXT NOT NULL,
    task_count INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now'))
  )`,
  `CREATE TABLE IF NOT EXISTS tasks (
    id TEXT PRIMARY KEY,
    prompt TEXT NOT NULL,
    status TEXT NOT NULL DEFAULT 'running',
    cost REAL,
    duration INTEGER,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    updated_at TEXT NOT NULL DEFAULT (datetime('now')),
    session_id TEXT,
    task_index INTEGER DEFAULT 1,
    favorite INTEGER DEFAULT 0
  )`,
  `CREATE TABLE IF NOT EXISTS messages (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    task_id TEXT NOT NULL,
    type TEXT NOT NULL,
    content TEXT,
    tool_name TEXT,
    tool_input TEXT,
    subtype TEXT,
    error_message TEXT,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    tool_output TEXT,
    tool_use_id TEXT,
    attachments TEXT,
    FOREIGN KEY (task_id) REFERENCES tasks(id) ON DELETE CASCADE
  )`,
  `CREATE TABLE IF NOT EXISTS files (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    task_id TEXT NOT NULL,
    name TEXT NOT NULL,
    type TEXT NOT NULL,
    path TEXT NOT NULL,
    preview TEXT,
    thumbnail TEXT,
    is_favorite INTEGER NOT NULL DEFAULT 0,
    created_at TEXT NOT NULL DEFAULT (datetime('now')),
    FOREIGN KEY (task_id) REFERENCES tasks(id) ON DELETE CASCADE
  )`,
]

const ADD_PINNED = 'ALTER TABLE tasks ADD COLUMN pinned INTEGER DEFAULT 0'

const KNOWLEDGE_DOCS = `CREATE TABLE IF NOT EXISTS knowledge_docs (
    id INTEGER PRIMARY KEY AUTOINCREMENT,
    filename TEXT NOT NULL,
    file_type TEXT NOT NULL,
    file_path TEXT,
    file_size INTEGER NOT NULL,
    content TEXT,
    content_type TEXT NOT NULL,
    file_data TEXT,
    created_at TEXT DEFAULT (datetime('now')),
    updated_at TEXT DEFAULT (datetime('now'))
  )`

const INDEXES = [
  'CREATE INDEX IF NOT EXISTS idx_tasks_session_id ON tasks(session_id)',
  'CREATE INDEX IF NOT EXISTS idx_messages_task_id ON messages(task_id)',
  'CREATE INDEX IF NOT EXISTS idx_files_task_id ON files(task_id)',
  'CREATE INDEX IF NOT EXISTS idx_knowledge_docs_filename ON knowledge_docs(filename)',
  // The knowledge list in its order, answered from the index alone: its
  // columns lie behind the text in a row, and reaching them in the table
  // walks the text's overflow pages (a 50 MB text costs the list ~25 ms).
  'CREATE INDEX IF NOT EXISTS idx_knowledge_docs_listing ON knowledge_docs(created_at, id, filename, file_type, file_path, file_size, content_type, updated_at)',
]

function errorMessage(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

export async function setupSchema(connection: SqlConnection): Promise<void> {
  for (const statement of BASE_TABLES) await connection.execute(statement)
  try {
    await connection.execute(ADD_PINNED)
    console.log('[SQLite] Added pinned column to tasks table')
  } catch (error) {
    // Every open after the first finds the column in place. Any other
    // failure (a locked or damaged database) must not pass for that.
    if (!/duplicate column name/i.test(errorMessage(error))) throw error
  }
  await connection.execute(KNOWLEDGE_DOCS)
  for (const statement of INDEXES) await connection.execute(statement)
}
