// The state one task page draws and the handles of the run it shows, shared
// by the session's runs and its restore side.
import * as database from '../../../storage/database'
import type { MessageHeads, MessageRange, MessageRecord, NewFileRecord, NewMessage, TaskRecord, TaskUpdate } from '../../../storage/database'
import { addBackgroundTask } from '../../../services/background-tasks'
import { getDataRoot } from '../../../services/paths'
import { loadAttachments, saveAttachments } from './attachments'
import { sleep, type Sleep } from './fetch-with-retry'
import { closeStreaming, initialAgentState } from './stream-reducer'
import type { AgentMessage, AgentSessionState, AttachmentRef, MessageAttachment } from './types'

export interface AgentDatabase {
  getTask(id: string): Promise<TaskRecord | null>
  createTask(input: { id: string; session_id: string; task_index: number; prompt: string }): Promise<unknown>
  updateTask(id: string, fields: TaskUpdate): Promise<unknown>
  createMessage(input: NewMessage): Promise<unknown>
  applyRunResultToTask(taskId: string, type: string, cost?: number | null, duration?: number | null, subtype?: string | null): Promise<void>
  listTaskMessages(taskId: string, range?: MessageRange): Promise<MessageRecord[]>
  listTaskMessageHeads(taskId: string, limit: number, headChars: number): Promise<MessageHeads>
  createFileRecord(input: NewFileRecord): Promise<unknown>
}

export interface AgentSessionDeps {
  db: AgentDatabase
  fetch: typeof fetch
  sleep: Sleep
  now(): number
  getDataRoot(): Promise<string>
  saveAttachments(sessionFolder: string, attachments: MessageAttachment[]): Promise<AttachmentRef[]>
  loadAttachments(refs: readonly AttachmentRef[]): Promise<MessageAttachment[]>
}

export const defaultAgentSessionDeps: AgentSessionDeps = {
  db: database,
  fetch: (input, init) => fetch(input, init),
  sleep,
  now: () => Date.now(),
  getDataRoot,
  saveAttachments,
  loadAttachments,
}

// A failed database write is logged and never stops a run.
export async function logFailure(failure: string, body: () => Promise<unknown>): Promise<void> {
  try {
    await body()
  } catch (error) {
    console.error(`[useAgent] ${failure}`, error)
  }
}

// The folder of a database session's files, or null when it cannot be told.
export async function sessionFolderOf(deps: AgentSessionDeps, sessionId: string): Promise<string | null> {
  if (!sessionId) return null
  try {
    return `${await deps.getDataRoot()}/sessions/${sessionId}`
  } catch (error) {
    console.error('[useAgent] Failed to resolve session folder:', error)
    return null
  }
}

export class SessionStore {
  private state: AgentSessionState = initialAgentState()
  private readonly listeners = new Set<() => void>()

  // Read and written without redrawing.
  serverSessionId: string | null = null
  controller: AbortController | null = null
  activeTaskId: string | null = null
  // Following a run restored from the background.
  stopPolling: (() => void) | null = null
  // The read of the rest of a long task's history after its first screen;
  // settles when that read has ended, whatever became of it.
  pendingHistory: { taskId: string; done: Promise<void> } | null = null
  // The text each task's run is streaming, as far as it came (by task id):
  // kept whether or not the task is shown, since the stream stores a text
  // only once it is complete.
  readonly liveTexts = new Map<string, { messageId: string; content: string }>()

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener)
    return () => {
      this.listeners.delete(listener)
    }
  }

  readonly getSnapshot = (): AgentSessionState => this.state

  setState(patch: Partial<AgentSessionState> | ((state: AgentSessionState) => Partial<AgentSessionState>)): void {
    const change = typeof patch === 'function' ? patch(this.state) : patch
    this.state = { ...this.state, ...change }
    for (const listener of [...this.listeners]) listener()
  }

  updateMessages(change: (messages: AgentMessage[]) => AgentMessage[]): void {
    this.setState((state) => ({ messages: change(state.messages) }))
  }

  append(message: AgentMessage, close = true): void {
    this.updateMessages((messages) => [...(close ? closeStreaming(messages) : messages), message])
  }

  isVisible(taskId: string): boolean {
    return this.activeTaskId === taskId
  }

  // Waits for the rest of the task's history when it is still being read.
  async wholeHistory(taskId: string): Promise<void> {
    const pending = this.pendingHistory
    if (pending?.taskId === taskId) await pending.done
  }

  // What is shown next is not the history being read: its rest is dropped.
  dropPendingHistory(): void {
    this.pendingHistory = null
    if (this.state.historyPending) this.setState({ historyPending: false })
  }

  stopFollowing(): void {
    this.stopPolling?.()
    this.stopPolling = null
  }

  // The shown run goes on in the background, its stream still storing its
  // messages; the page is free for another task.
  handOffToBackground(): void {
    const { taskId, initialPrompt } = this.state
    if (!this.controller || !taskId) return
    addBackgroundTask({
      taskId,
      sessionId: this.serverSessionId ?? '',
      abortController: this.controller,
      isRunning: true,
      prompt: initialPrompt,
    })
    this.controller = null
    this.serverSessionId = null
  }
}
