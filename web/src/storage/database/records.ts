// Rows of the interface's own tables in lumendesk.db (and the same objects in
// the browser store). Times are text in one of two forms, ISO 8601 with a
// zone or SQLite's datetime('now'); read them with services/db-time.

export type TaskStatus = 'running' | 'completed' | 'error' | 'stopped'

export interface SessionRecord {
  id: string
  prompt: string
  task_count: number
  created_at: string
  updated_at: string
}

export interface TaskRecord {
  id: string
  prompt: string
  status: TaskStatus | string
  cost: number | null
  duration: number | null
  created_at: string
  updated_at: string
  session_id: string | null
  task_index: number
  favorite: boolean
  pinned: boolean
}

// What `updateTask` may change; anything else is refused.
export interface TaskUpdate {
  prompt?: string
  status?: TaskStatus | string
  cost?: number | null
  duration?: number | null
  session_id?: string | null
  task_index?: number
  favorite?: boolean
  pinned?: boolean
}

export const UPDATABLE_TASK_COLUMNS: readonly (keyof TaskUpdate)[] = [
  'prompt',
  'status',
  'cost',
  'duration',
  'session_id',
  'task_index',
  'favorite',
  'pinned',
]

export interface MessageRecord {
  id: number
  task_id: string
  type: string
  content: string | null
  tool_name: string | null
  tool_input: string | null
  tool_output: string | null
  tool_use_id: string | null
  subtype: string | null
  error_message: string | null
  // JSON array of attachment references.
  attachments: string | null
  created_at: string
}

// Part of a task's messages: those stored after the row `afterId`, and at
// most `limit` of them.
export interface MessageRange {
  afterId?: number
  limit?: number
}

// A task's first rows as its first screen draws them: each as stored, except
// that an assistant text longer than the head asked for holds only its first
// lines. `cut` has those rows' ids, each with the whole text's length.
export interface MessageHeads {
  rows: MessageRecord[]
  cut: Map<number, number>
}

export interface NewMessage {
  task_id: string
  type: string
  content?: string | null
  tool_name?: string | null
  tool_input?: string | null
  tool_output?: string | null
  tool_use_id?: string | null
  subtype?: string | null
  error_message?: string | null
  attachments?: string | null
}

export interface FileRecord {
  id: number
  task_id: string
  name: string
  type: string
  path: string
  preview: string | null
  thumbnail: string | null
  is_favorite: boolean
  created_at: string
}

export interface NewFileRecord {
  task_id: string
  name: string
  type: string
  path: string
  preview?: string | null
  thumbnail?: string | null
}

export type KnowledgeContentType = 'image' | 'pdf' | 'word' | 'excel' | 'ppt' | 'text' | 'other' | 'link'

export interface KnowledgeDocRecord {
  id: number
  filename: string
  file_type: string
  file_path: string
  file_size: number
  content: string | null
  content_type: KnowledgeContentType | string
  // Base64 of the file; the browser store only.
  file_data: string | null
  created_at: string
  updated_at: string
}

// A knowledge document as lists show it: without its stored text and bytes,
// which may be tens of megabytes and are read only when it is opened.
export type KnowledgeDocSummary = Omit<KnowledgeDocRecord, 'content' | 'file_data'>

// A piece of a document's stored text: `next` is where the piece after it
// starts, in the store's own units (characters in SQLite); `more` whether
// any text follows.
export interface KnowledgeTextPiece {
  text: string
  next: number
  more: boolean
}

export interface NewKnowledgeDoc {
  filename: string
  file_type: string
  file_path?: string
  file_size: number
  content?: string | null
  content_type: KnowledgeContentType | string
  file_data?: string | null
}
