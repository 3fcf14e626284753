import { RepositoryFactory } from './repositories'
import type {
  FileRecord,
  KnowledgeDocRecord,
  KnowledgeDocSummary,
  KnowledgeTextPiece,
  MessageHeads,
  MessageRange,
  MessageRecord,
  NewFileRecord,
  NewKnowledgeDoc,
  NewMessage,
  SessionRecord,
  TaskRecord,
  TaskUpdate,
} from './records'

// The data layer's façade: one function per operation. Inside the desktop
// shell the data lives in lumendesk.db; in a plain browser in IndexedDB.
// Every operation rejects with the store's own error.

export { isDesktopShell } from '../../lib/native/bridge'
export { DATABASE_URL } from '../../lib/native/sql'
export type * from './records'
export { UPDATABLE_TASK_COLUMNS } from './records'

const factory = new RepositoryFactory()

export async function createSession(input: { id: string; prompt: string }): Promise<SessionRecord> {
  return (await factory.sessions()).create(input)
}

export async function listSessions(): Promise<SessionRecord[]> {
  return (await factory.sessions()).list()
}

export async function createTask(input: { id: string; session_id: string; task_index: number; prompt: string }): Promise<TaskRecord> {
  return (await factory.tasks()).create(input)
}

export async function getTask(id: string): Promise<TaskRecord | null> {
  return (await factory.tasks()).get(id)
}

export async function listTasks(): Promise<TaskRecord[]> {
  return (await factory.tasks()).list()
}

export async function updateTask(id: string, fields: TaskUpdate): Promise<TaskRecord | null> {
  return (await factory.tasks()).update(id, fields)
}

// The task's messages and files go with it (by the cascade in SQLite).
export async function deleteTask(id: string): Promise<boolean> {
  return (await factory.tasks()).delete(id)
}

export async function createMessage(input: NewMessage): Promise<MessageRecord> {
  return (await factory.messages()).create(input)
}

export async function listTaskMessages(taskId: string, range?: MessageRange): Promise<MessageRecord[]> {
  return (await factory.messages()).listByTask(taskId, range)
}

export async function listTaskMessageHeads(taskId: string, limit: number, headChars: number): Promise<MessageHeads> {
  return (await factory.messages()).listHeadsByTask(taskId, limit, headChars)
}

export async function deleteTaskMessages(taskId: string): Promise<number> {
  return (await factory.messages()).deleteByTask(taskId)
}

export async function createFileRecord(input: NewFileRecord): Promise<FileRecord> {
  return (await factory.files()).create(input)
}

export async function listTaskFiles(taskId: string): Promise<FileRecord[]> {
  return (await factory.files()).listByTask(taskId)
}

export async function listFiles(): Promise<FileRecord[]> {
  return (await factory.files()).list()
}

export async function createKnowledgeDoc(input: NewKnowledgeDoc): Promise<KnowledgeDocRecord> {
  return (await factory.knowledge()).create(input)
}

// A document whose text comes in pieces (a large file as it is read).
export async function createKnowledgeDocFromPieces(input: Omit<NewKnowledgeDoc, 'content'>, pieces: AsyncIterable<string>): Promise<KnowledgeDocSummary> {
  return (await factory.knowledge()).createFromPieces(input, pieces)
}

export async function listKnowledgeDocs(): Promise<KnowledgeDocSummary[]> {
  return (await factory.knowledge()).list()
}

export async function getKnowledgeDoc(id: number): Promise<KnowledgeDocRecord | null> {
  return (await factory.knowledge()).get(id)
}

export async function readKnowledgeDocText(id: number, offset: number, length: number): Promise<KnowledgeTextPiece | null> {
  return (await factory.knowledge()).readText(id, offset, length)
}

export async function deleteKnowledgeDoc(id: number): Promise<boolean> {
  return (await factory.knowledge()).delete(id)
}

// Records the outcome of an agent run on its task. A run stopped by the turn
// limit keeps its status; the caller decides what to show for it.
export async function applyRunResultToTask(
  taskId: string,
  eventType: string,
  cost?: number | null,
  duration?: number | null,
  resultSubtype?: string | null,
): Promise<void> {
  if (eventType === 'result') {
    const measured = { cost: cost ?? null, duration: duration ?? null }
    if (resultSubtype === 'success') await updateTask(taskId, { status: 'completed', ...measured })
    else if (resultSubtype === 'error_max_turns') await updateTask(taskId, measured)
    else await updateTask(taskId, { status: 'error', ...measured })
    return
  }
  if (eventType === 'error') await updateTask(taskId, { status: 'error' })
}

export function resetDatabaseForTesting(): void {
  factory.reset()
}
