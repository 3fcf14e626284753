// Opening a task: its stored rows become the shown messages, the plan still
// waiting for approval and the attachments still to read; a run of the task
// that went on in the background is taken back and followed through the
// database, where its own stream keeps storing its messages.
import type { MessageHeads, MessageRecord, TaskRecord } from '../../../storage/database'
import { getBackgroundTask, removeBackgroundTask } from '../../../services/background-tasks'
import { messageFromRow } from './conversation'
import { normalizePlan, withAllSteps } from './plan'
import { logFailure, sessionFolderOf, type AgentSessionDeps, type SessionStore } from './session-store'
import type { AgentMessage, AgentSessionState, AttachmentRef, MessageAttachment, Plan } from './types'

export interface RestoreOptions {
  taskIsCompleted: boolean
  taskIsStopped: boolean
  isRestoringFromBackground: boolean
}

export interface AttachmentLoadTask {
  messageIndex: number
  refs: AttachmentRef[]
}

// A long task shows this many of its first rows (a screenful and a wide
// margin) before the rest is read; a task of no more rows is read at once.
export const FIRST_SCREEN_ROWS = 200
// Of a longer answer among those rows, the first screen is drawn from this
// many of its first characters (many screens of text) while the rows are
// read whole: a long answer's whole text took longer to hand over, and to
// look through, than the first screen takes to draw.
export const HEAD_CHARS = 16_000
// The whole rows are read once the first screen has been drawn, or after
// this long in a page that draws no frames (a hidden window).
const FIRST_FRAME_WAIT_MS = 200

const BACKGROUND_HAND_BACK_MS = 50
const POLL_INTERVAL_MS = 1000
const POLL_QUIET_LIMIT = 300
const FINAL_STATUSES = new Set(['completed', 'error', 'stopped'])

// Settles once the frame after the next one has begun (the next one draws
// what was just committed), or after FIRST_FRAME_WAIT_MS.
function afterFirstFrame(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, FIRST_FRAME_WAIT_MS)
    const done = () => {
      clearTimeout(timer)
      resolve()
    }
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(() => requestAnimationFrame(done))
  })
}

// Whether the first screen drawn from these heads looks as the whole rows'
// does. A plan, and a text that may be a raw plan object (which is not
// drawn), are shown from whole rows only.
function headsShowAsWhole(heads: MessageHeads): boolean {
  return heads.rows.every((row) => row.type !== 'plan' && !(heads.cut.has(row.id) && row.content?.trimStart().startsWith('{')))
}

function attachmentKey(ref: AttachmentRef): string {
  return `${ref.id}\u0000${ref.path ?? ''}`
}

// A row of this type carries a notice of the interface itself; its content
// names which one.
export const NOTICE_TYPE = 'notice'
export const RUN_INTERRUPTED_NOTICE = 'run_interrupted'

// Whether a task stored as running, with no run of it left, was cut off: a
// plan waiting for approval has no run, and a run whose result is stored
// reached its end (a turn limit keeps the task running).
export function wasCutOff(rows: readonly MessageRecord[], phase: AgentSessionState['phase']): boolean {
  return phase !== 'awaiting_approval' && rows.length > 0 && rows[rows.length - 1].type !== 'result'
}

export function hasOpenToolCall(rows: readonly MessageRecord[]): boolean {
  const answered = new Set(rows.filter((row) => row.type === 'tool_result' && row.tool_use_id).map((row) => row.tool_use_id))
  return rows.some((row) => row.type === 'tool_use' && row.tool_use_id && !answered.has(row.tool_use_id))
}

function placeholderAttachment(ref: AttachmentRef): MessageAttachment {
  return { id: ref.id, type: ref.type, name: ref.name, data: '', mimeType: ref.mimeType, path: ref.path, isLoading: true }
}

// A plan the user approved is never offered again. Approval stores the plan
// a second time before the execution starts, and the execution's own rows
// (tool calls, texts) follow it.
function wasApproved(rows: readonly MessageRecord[], planIndex: number, plan: Plan): boolean {
  const sameIdEarlier = rows
    .slice(0, planIndex)
    .some((row) => row.type === 'plan' && normalizePlan(parseJsonText(row.content))?.id === plan.id)
  return sameIdEarlier || rows.slice(planIndex + 1).some((row) => row.type !== 'plan' && row.type !== 'user')
}

function parseJsonText(text: string | null): unknown {
  if (!text) return null
  try {
    return JSON.parse(text)
  } catch {
    return null
  }
}

function parseAttachmentRefs(text: string | null): AttachmentRef[] {
  const value = parseJsonText(text)
  return Array.isArray(value) ? value.filter((item): item is AttachmentRef => Boolean(item) && typeof item === 'object') : []
}

// A stored attachment before its file is read back: a data URL stored in
// place of a copy is usable at once.
function storedAttachment(ref: AttachmentRef): MessageAttachment {
  const inline = typeof ref.path === 'string' && ref.path.startsWith('data:')
  return {
    id: ref.id,
    type: ref.type,
    name: ref.name,
    data: inline ? ref.path : '',
    mimeType: ref.mimeType,
    ...(ref.path && !inline ? { path: ref.path } : {}),
  }
}

// A stopped task whose history ends with a text ends with the text the user
// stopped.
function withStoppedEnd(messages: AgentMessage[], options: RestoreOptions): AgentMessage[] {
  const last = messages[messages.length - 1]
  if (options.taskIsStopped && !options.isRestoringFromBackground && last?.type === 'text' && !last.stopped) messages[messages.length - 1] = { ...last, stopped: true }
  return messages
}

// Rows → shown messages and the attachment files still to read. Attachments
// read once already (in `loaded`, by their stored reference) are shown at
// once: a poll must not make the picture blink or read the disk again.
// `endsHistory` is false for the first rows of a history whose rest follows;
// `cut` names the texts that are only the heads of longer ones (MessageHeads).
export function messagesFromRows(
  rows: readonly MessageRecord[],
  options: RestoreOptions,
  loaded: ReadonlyMap<string, MessageAttachment>,
  endsHistory = true,
  cut?: MessageHeads['cut'],
): { messages: AgentMessage[]; loadTasks: AttachmentLoadTask[] } {
  const messages: AgentMessage[] = []
  const loadTasks: AttachmentLoadTask[] = []
  for (const row of rows) {
    const message = messageFromRow(row)
    if (!message) continue
    const fullLength = cut?.get(row.id)
    if (fullLength !== undefined && message.type === 'text') message.fullLength = fullLength
    if (message.type === 'user') {
      const refs = parseAttachmentRefs(row.attachments)
      if (refs.length && refs[0].path) {
        const cached = refs.map((ref) => loaded.get(attachmentKey(ref)))
        if (cached.every((item): item is MessageAttachment => Boolean(item))) {
          message.attachments = cached
        } else {
          message.attachments = refs.map(placeholderAttachment)
          loadTasks.push({ messageIndex: messages.length, refs })
        }
      } else if (refs.length) {
        message.attachments = refs.map(storedAttachment)
      }
    }
    if (message.type === 'plan' && message.plan && !options.isRestoringFromBackground) {
      if (options.taskIsStopped) message.plan = withAllSteps(message.plan, 'cancelled')
      else if (options.taskIsCompleted) message.plan = withAllSteps(message.plan, 'completed')
    }
    messages.push(message)
  }
  return { messages: endsHistory ? withStoppedEnd(messages, options) : messages, loadTasks }
}

// The last stored plan while it still waits for the user's approval.
export function restoredPlan(rows: readonly MessageRecord[], options: RestoreOptions): Pick<AgentSessionState, 'plan' | 'phase'> {
  const lastPlanIndex = rows.findLastIndex((row) => row.type === 'plan')
  const plan = lastPlanIndex >= 0 ? normalizePlan(parseJsonText(rows[lastPlanIndex].content)) : null
  const waiting =
    plan &&
    !options.taskIsCompleted &&
    !options.taskIsStopped &&
    !wasApproved(rows, lastPlanIndex, plan) &&
    plan.steps.some((step) => !step.status || step.status === 'pending')
  return waiting ? { plan, phase: 'awaiting_approval' } : { plan: null, phase: 'idle' }
}

// What the page takes from a task's whole history beside its messages: what
// its first run was asked (the task's prompt column is also its title, which
// the user may rename) and the plan still waiting for approval.
function wholeHistoryState(rows: readonly MessageRecord[], options: RestoreOptions): Partial<AgentSessionState> {
  const first = rows.find((row) => row.type === 'user')
  return {
    ...(first?.content ? { initialPrompt: first.content } : {}),
    ...(options.isRestoringFromBackground ? { plan: null } : restoredPlan(rows, options)),
  }
}

export class TaskRestore {
  // Attachments read back once, by their stored reference.
  private readonly loadedAttachments = new Map<string, MessageAttachment>()

  constructor(
    private readonly store: SessionStore,
    private readonly deps: AgentSessionDeps,
  ) {}

  async loadTask(taskId: string): Promise<TaskRecord | null> {
    const store = this.store
    const { taskId: shownTask, isRunning } = store.getSnapshot()
    if (store.controller && shownTask && isRunning && shownTask !== taskId) {
      store.handOffToBackground()
      store.setState({ messages: [], pendingPermission: null, pendingQuestion: null, plan: null })
    }
    store.stopFollowing()
    store.activeTaskId = taskId
    try {
      const task = await this.deps.db.getTask(taskId)
      if (!task) return null
      store.setState({ initialPrompt: task.prompt })
      if (task.session_id) {
        store.setState({ sessionId: task.session_id, taskIndex: task.task_index || 1 })
        const sessionFolder = await sessionFolderOf(this.deps, task.session_id)
        if (sessionFolder) store.setState({ sessionFolder })
      }
      return task
    } catch (error) {
      console.error('[useAgent] Failed to load task:', error)
      return null
    }
  }

  async loadMessages(taskId: string, onShown?: () => void): Promise<void> {
    const store = this.store
    store.dropPendingHistory()
    const entry = getBackgroundTask(taskId)
    let task: TaskRecord | null = null
    try {
      task = await this.deps.db.getTask(taskId)
    } catch (error) {
      console.error('[useAgent] Failed to load task:', error)
    }
    const restoring = Boolean(entry?.isRunning)
    if (entry?.isRunning) {
      store.controller = entry.abortController
      store.serverSessionId = entry.sessionId || null
      if (entry.abortController.signal.aborted) {
        store.controller = null
        store.setState({ isRunning: false, phase: 'idle' })
        removeBackgroundTask(taskId)
      } else {
        store.setState({ isRunning: true, phase: 'executing' })
        setTimeout(() => removeBackgroundTask(taskId), BACKGROUND_HAND_BACK_MS)
        this.startPolling(taskId, entry.abortController, entry.sessionId)
      }
    } else {
      store.controller = null
      store.setState({ isRunning: false, phase: 'idle' })
      store.stopFollowing()
    }
    store.activeTaskId = taskId
    try {
      const options = {
        taskIsCompleted: task?.status === 'completed',
        taskIsStopped: task?.status === 'stopped',
        isRestoringFromBackground: restoring,
      }
      if (restoring) {
        await this.restoreRows(taskId, options)
        onShown?.()
        return
      }
      // A task stored as running has its plan waiting or its run cut off,
      // which its last rows tell and which changes how its first rows look
      // (the plan's buttons, its steps cancelled): it is read whole.
      if (task?.status === 'running') {
        await this.openWhole(taskId, await this.deps.db.listTaskMessages(taskId), options, true)
        onShown?.()
        return
      }
      const heads = await this.deps.db.listTaskMessageHeads(taskId, FIRST_SCREEN_ROWS + 1, HEAD_CHARS)
      if (heads.cut.size === 0) return await this.openFirstRows(taskId, heads.rows, options, onShown)
      if (!headsShowAsWhole(heads)) {
        const first = await this.deps.db.listTaskMessages(taskId, { limit: FIRST_SCREEN_ROWS + 1 })
        return await this.openFirstRows(taskId, first, options, onShown)
      }
      await this.openFromHeads(taskId, heads, options, onShown)
    } catch (error) {
      console.error('[useAgent] Failed to load messages:', error)
    }
  }

  private async openFirstRows(taskId: string, first: MessageRecord[], options: RestoreOptions, onShown?: () => void): Promise<void> {
    if (first.length <= FIRST_SCREEN_ROWS) {
      await this.openWhole(taskId, first, options, false)
      onShown?.()
      return
    }
    await this.openInParts(taskId, first, options, onShown)
  }

  // The first screen drawn from the heads of the long answers among the
  // first rows, each marked with its whole length; once it is drawn, the
  // rows are read whole and shown as any opening shows them. Until then the
  // history is pending: what takes anything from it (the side panel, a
  // reply) waits for it, and only the drawing takes the heads' lines.
  private async openFromHeads(taskId: string, heads: MessageHeads, options: RestoreOptions, onShown?: () => void): Promise<void> {
    const store = this.store
    if (!store.isVisible(taskId)) return
    const whole = heads.rows.length <= FIRST_SCREEN_ROWS
    const { messages } = messagesFromRows(heads.rows, options, this.loadedAttachments, whole, heads.cut)
    let settle!: () => void
    const pending = { taskId, done: new Promise<void>((resolve) => (settle = resolve)) }
    store.pendingHistory = pending
    store.setState({ messages, taskId, historyPending: true, ...wholeHistoryState(heads.rows, options) })
    onShown?.()
    try {
      await afterFirstFrame()
      if (store.pendingHistory !== pending || !store.isVisible(taskId)) return
      const first = await this.deps.db.listTaskMessages(taskId, { limit: FIRST_SCREEN_ROWS + 1 })
      if (store.pendingHistory !== pending || !store.isVisible(taskId)) return
      // The openings below take the history over (a long one pends again
      // until its rest is read); a reply waits for all of it.
      store.pendingHistory = null
      await this.openFirstRows(taskId, first, options)
    } finally {
      if (store.pendingHistory === pending) store.dropPendingHistory()
      settle()
    }
  }

  // Shows a history read whole; a run of a task stored as running that was
  // cut off is ended first, so the history is shown once, as it ends.
  private async openWhole(taskId: string, rows: MessageRecord[], options: RestoreOptions, mayBeCutOff: boolean): Promise<void> {
    const store = this.store
    if (mayBeCutOff && store.isVisible(taskId) && wasCutOff(rows, restoredPlan(rows, options).phase)) {
      await this.endInterruptedRun(taskId)
      const notice = await this.deps.db.listTaskMessages(taskId, { afterId: rows[rows.length - 1].id })
      rows = rows.concat(notice)
      options = { ...options, taskIsStopped: true }
    }
    this.showRows(taskId, rows, options)
  }

  // A long history: its first rows are shown at once, the rest is read and
  // put after them. Their messages stay the same objects, so the rows drawn
  // stay as they are. What needs the whole history (the plan, the first
  // run's prompt, a reply's conversation) waits for it.
  private async openInParts(taskId: string, first: MessageRecord[], options: RestoreOptions, onShown?: () => void): Promise<void> {
    const store = this.store
    const head = messagesFromRows(first, options, this.loadedAttachments, false)
    if (!store.isVisible(taskId)) return
    let settle!: () => void
    const pending = { taskId, done: new Promise<void>((resolve) => (settle = resolve)) }
    store.pendingHistory = pending
    const firstUser = first.find((row) => row.type === 'user')
    store.setState({ messages: head.messages, taskId, historyPending: true, plan: null, phase: 'idle', ...(firstUser?.content ? { initialPrompt: firstUser.content } : {}) })
    onShown?.()
    this.hydrateMessageAttachments(taskId, head.loadTasks)
    try {
      const rest = await this.deps.db.listTaskMessages(taskId, { afterId: first[first.length - 1].id })
      if (store.pendingHistory !== pending || !store.isVisible(taskId)) return
      const tail = messagesFromRows(rest, options, this.loadedAttachments, false)
      const base = store.getSnapshot().messages.length
      store.setState((state) => ({
        messages: withStoppedEnd(state.messages.concat(tail.messages), options),
        historyPending: false,
        ...wholeHistoryState(first.concat(rest), options),
      }))
      this.hydrateMessageAttachments(
        taskId,
        tail.loadTasks.map((loadTask) => ({ ...loadTask, messageIndex: base + loadTask.messageIndex })),
      )
    } finally {
      if (store.pendingHistory === pending) store.dropPendingHistory()
      settle()
    }
  }

  // A task stored as running whose run no page holds any more (the program
  // or the page ended while it ran) would stay running for ever: it ends as
  // stopped, with a notice that says why.
  private async endInterruptedRun(taskId: string): Promise<void> {
    await logFailure('Failed to end an interrupted run:', async () => {
      await this.deps.db.createMessage({ task_id: taskId, type: NOTICE_TYPE, content: RUN_INTERRUPTED_NOTICE })
      await this.deps.db.updateTask(taskId, { status: 'stopped' })
    })
  }

  // Returns the row list so polling can tell whether anything arrived.
  private async restoreRows(taskId: string, options: RestoreOptions): Promise<MessageRecord[]> {
    const rows = await this.deps.db.listTaskMessages(taskId)
    this.showRows(taskId, rows, options)
    return rows
  }

  // The whole history shown, in one change of the state.
  private showRows(taskId: string, rows: readonly MessageRecord[], options: RestoreOptions): void {
    const { messages, loadTasks } = messagesFromRows(rows, options, this.loadedAttachments)
    if (!this.store.isVisible(taskId)) return
    // A run followed from the background shows the text it is streaming
    // after the rows stored so far.
    const live = options.isRestoringFromBackground ? this.store.liveTexts.get(taskId) : undefined
    if (live) messages.push({ type: 'text', content: live.content, messageId: live.messageId, isStreaming: true })
    this.store.setState({ messages, taskId, historyPending: false, ...wholeHistoryState(rows, options) })
    this.hydrateMessageAttachments(taskId, loadTasks)
  }

  // Reads the stored attachment files after this turn, two messages at a
  // time, while the task stays the one shown.
  private hydrateMessageAttachments(taskId: string, loadTasks: readonly AttachmentLoadTask[]): void {
    if (!loadTasks.length) return
    setTimeout(() => {
      void (async () => {
        for (let index = 0; index < loadTasks.length; index += 2) {
          if (!this.store.isVisible(taskId)) return
          const pair = loadTasks.slice(index, index + 2)
          const loaded = await Promise.all(
            pair.map(async (loadTask) => {
              try {
                return await this.deps.loadAttachments(loadTask.refs)
              } catch (error) {
                console.error('[useAgent] Failed to load attachments:', error)
                return null
              }
            }),
          )
          if (!this.store.isVisible(taskId)) return
          pair.forEach((loadTask, position) => {
            const attachments = loaded[position]
            if (!attachments) return
            loadTask.refs.forEach((ref, refIndex) => {
              const attachment = attachments[refIndex]
              if (attachment && attachment.data) this.loadedAttachments.set(attachmentKey(ref), { ...attachment, isLoading: false })
            })
            this.applyLoadedAttachments(loadTask, attachments)
          })
        }
      })()
    }, 0)
  }

  private applyLoadedAttachments(loadTask: AttachmentLoadTask, attachments: MessageAttachment[]): void {
    const firstId = loadTask.refs[0]?.id
    this.store.updateMessages((messages) => {
      const index = messages.findIndex(
        (message) =>
          message.type === 'user' &&
          message.attachments?.some((item) => item.isLoading) &&
          message.attachments.length === loadTask.refs.length &&
          message.attachments[0]?.id === firstId,
      )
      if (index < 0) return messages
      const next = [...messages]
      next[index] = { ...next[index], attachments: attachments.map((item) => ({ ...item, isLoading: false })) }
      return next
    })
  }

  // Follows a run restored from the background through the database until
  // its controller is aborted, its task row reaches a final status, or it
  // stays quiet for too long.
  private startPolling(taskId: string, controller: AbortController, sessionId: string): void {
    const store = this.store
    store.stopPolling?.()
    let lastCount = 0
    let quiet = 0
    let busy = false
    const finish = () => {
      store.stopFollowing()
      if (store.isVisible(taskId)) store.setState({ isRunning: false, phase: 'idle' })
    }
    const timer = setInterval(() => {
      if (busy) return
      busy = true
      void (async () => {
        try {
          if (!store.controller || store.controller.signal.aborted) {
            finish()
            return
          }
          try {
            const task = await this.deps.db.getTask(taskId)
            if (task && FINAL_STATUSES.has(task.status)) {
              finish()
              return
            }
          } catch (error) {
            console.error('[useAgent] Polling: failed to read task:', error)
          }
          if (!store.isVisible(taskId)) return
          try {
            const rows = await this.restoreRows(taskId, { taskIsCompleted: false, taskIsStopped: false, isRestoringFromBackground: true })
            if (rows.length === lastCount) {
              if (hasOpenToolCall(rows)) {
                quiet = 0
              } else {
                quiet += 1
                if (quiet >= POLL_QUIET_LIMIT) {
                  console.warn('[useAgent] Task seems stuck, polling stopped:', taskId)
                  finish()
                }
              }
            } else {
              quiet = 0
              lastCount = rows.length
            }
          } catch (error) {
            console.error('[useAgent] Polling: failed to load messages:', error)
          }
        } finally {
          busy = false
        }
      })()
    }, POLL_INTERVAL_MS)
    store.stopPolling = () => clearInterval(timer)
    store.controller = controller
    store.serverSessionId = sessionId || null
  }
}
