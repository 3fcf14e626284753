import * as database from '../../storage/database'
import type { MessageRecord, NewFileRecord, NewMessage, TaskRecord, TaskUpdate } from '../../storage/database'
import { AGENT_SERVER_URL } from '../app-constants'
import { addBackgroundTask, getBackgroundTask, removeBackgroundTask, setBackgroundTaskRunning } from '../background-tasks'
import { getDataRoot } from '../paths'
import { getSettings } from '../settings/store'
import { describeHttpFailure, describeRequestError, isAgentError, mapAgentError } from './agent-error'
import { loadAttachments, saveAttachments } from './attachments'
import { buildConversation, effectiveSubtype, historyFromRows, messageFromRow } from './conversation'
import { fetchWithRetry, sleep, type Sleep } from './fetch-with-retry'
import { extractAndSaveFiles, extractFilesFromText } from './file-records'
import { normalizePlan, planProgressIndex, withAllSteps, withProgress } from './plan'
import { buildAttachmentPayloads, buildExecuteRequest, buildPlanRequest, buildRunRequest } from './requests'
import { getConversationAccessError, resolveGenTextConfig } from './run-config'
import { readStreamEvents, type StreamEvent } from './stream-events'
import type {
  AgentError,
  AgentMessage,
  AgentPermission,
  AgentSessionState,
  AttachmentRef,
  GenTextConfig,
  MessageAttachment,
  ModelSelection,
  Plan,
  TaskSessionInfo,
} from './types'

// The client side of agent work on one task page: sends the runs, reads
// their event streams, keeps the message list the page draws, and stores
// every finished message. A failed database write is logged and never stops
// a run. Several runs may be in flight (the visible one and runs moved to the
// background); each checks at every event whether its task is still the
// active one before it changes what is shown.

export interface AgentDatabase {
  getTask(id: string): Promise<TaskRecord | null>
  createTask(input: { id: string; session_id: string; task_index: number; prompt: string }): Promise<unknown>
  updateTask(id: string, fields: TaskUpdate): Promise<unknown>
  createMessage(input: NewMessage): Promise<unknown>
  applyRunResultToTask(taskId: string, type: string, cost?: number | null, duration?: number | null, subtype?: string | null): Promise<void>
  listTaskMessages(taskId: string): Promise<MessageRecord[]>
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

export type StreamEnd = { state: 'done' } | { state: 'auto_continue' } | { state: 'retry'; delay: number }

export interface RetryState {
  attempt: number
  retries: number
}

export const CONTINUE_PROMPT = '继续'
export const PLAN_REJECTED_TEXT = '计划已取消。'
const PERMISSION_GRANTED_TEXT = 'Permission granted. Continuing...'
const PERMISSION_DENIED_TEXT = 'Permission denied. Operation cancelled.'
const FILE_CHANGING_TOOLS = new Set(['Write', 'Edit', 'Bash', 'NotebookEdit'])
const BACKGROUND_HAND_BACK_MS = 50

export function initialAgentState(): AgentSessionState {
  return {
    messages: [],
    isRunning: false,
    taskId: null,
    initialPrompt: '',
    pendingPermission: null,
    pendingQuestion: null,
    phase: 'idle',
    plan: null,
    sessionId: null,
    taskIndex: 1,
    sessionFolder: null,
    filesVersion: 0,
  }
}

function closeStreaming(messages: AgentMessage[]): AgentMessage[] {
  return messages.some((message) => message.isStreaming)
    ? messages.map((message) => (message.isStreaming ? { ...message, isStreaming: false } : message))
    : messages
}

// After Stop: the text that was still arriving ends where it was, marked
// as stopped.
function markStopped(messages: AgentMessage[]): AgentMessage[] {
  return messages.map((message) => (message.isStreaming ? { ...message, isStreaming: false, stopped: true } : message))
}

function buildUserMessage(content: string, attachments?: MessageAttachment[]): AgentMessage {
  return attachments?.length ? { type: 'user', content, attachments } : { type: 'user', content }
}

function isAbort(error: unknown, controller: AbortController): boolean {
  return controller.signal.aborted || (error instanceof Error && error.name === 'AbortError')
}

function textOf(value: unknown): string | undefined {
  if (value === undefined || value === null) return undefined
  if (typeof value === 'string') return value
  try {
    return JSON.stringify(value)
  } catch {
    return String(value)
  }
}

function numberOf(value: unknown): number | undefined {
  return typeof value === 'number' && Number.isFinite(value) ? value : undefined
}

function isFullGenTextConfig(value: ModelSelection | GenTextConfig): value is GenTextConfig {
  return 'apiKey' in value && typeof value.apiKey === 'string' && 'baseUrl' in value
}

// The row a message is stored as.
function rowOf(taskId: string, message: AgentMessage): NewMessage {
  const subtype = message.type === 'result' ? effectiveSubtype(message.subtype, message.content) : textOf(message.subtype)
  const errorMessage = message.type === 'error' && isAgentError(message.error) ? JSON.stringify(message.error) : textOf(message.message)
  return {
    task_id: taskId,
    type: message.type,
    content: textOf(message.content) ?? null,
    tool_name: textOf(message.name) ?? null,
    tool_input: message.input === undefined ? null : (textOf(JSON.stringify(message.input)) ?? null),
    tool_output: textOf(message.output) ?? null,
    tool_use_id: (message.type === 'tool_use' ? textOf(message.id) : textOf(message.toolUseId)) ?? null,
    subtype: subtype ?? null,
    error_message: errorMessage ?? null,
  }
}

interface StreamTally {
  calls: Map<string, { name: string; input: unknown }>
  callCount: number
  countedResults: number
  finalStatus: 'completed' | 'error' | null
  subtype: string | undefined
  producedOutput: boolean
  sawOutcome: boolean
}

export class AgentSession {
  private state: AgentSessionState = initialAgentState()
  private readonly listeners = new Set<() => void>()
  private readonly deps: AgentSessionDeps

  // Read and written without redrawing.
  private serverSessionId: string | null = null
  private controller: AbortController | null = null
  private activeTaskId: string | null = null
  // Following a run restored from the background.
  private stopPolling: (() => void) | null = null
  // Attachments read back once, by their stored reference.
  private readonly loadedAttachments = new Map<string, MessageAttachment>()

  constructor(deps: AgentSessionDeps = defaultAgentSessionDeps) {
    this.deps = deps
  }

  // ------------------------------------------------------------ store

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener)
    return () => {
      this.listeners.delete(listener)
    }
  }

  readonly getSnapshot = (): AgentSessionState => this.state

  private setState(patch: Partial<AgentSessionState> | ((state: AgentSessionState) => Partial<AgentSessionState>)): void {
    const change = typeof patch === 'function' ? patch(this.state) : patch
    this.state = { ...this.state, ...change }
    for (const listener of [...this.listeners]) listener()
  }

  private updateMessages(change: (messages: AgentMessage[]) => AgentMessage[]): void {
    this.setState((state) => ({ messages: change(state.messages) }))
  }

  private append(message: AgentMessage, close = true): void {
    this.updateMessages((messages) => [...(close ? closeStreaming(messages) : messages), message])
  }

  private isVisible(taskId: string): boolean {
    return this.activeTaskId === taskId
  }

  // The server session of the current run (for tests and the page).
  get currentServerSessionId(): string | null {
    return this.serverSessionId
  }

  // ------------------------------------------------------------ database

  private async write(failure: string, body: () => Promise<unknown>): Promise<void> {
    try {
      await body()
    } catch (error) {
      console.error(`[useAgent] ${failure}`, error)
    }
  }

  private storeErrorRow(taskId: string, text: string): Promise<void> {
    return this.write('Failed to save error message:', async () => {
      await this.deps.db.createMessage({ task_id: taskId, type: 'error', error_message: text })
      await this.deps.db.updateTask(taskId, { status: 'error' })
    })
  }

  private async storeUserMessage(taskId: string, message: AgentMessage, sessionFolder: string | null): Promise<void> {
    await this.write('Failed to save user message:', async () => {
      let attachments: string | null = null
      if (message.attachments?.length && sessionFolder) {
        const refs = await this.deps.saveAttachments(sessionFolder, message.attachments)
        attachments = JSON.stringify(refs)
        this.setState((state) => ({ filesVersion: state.filesVersion + 1 }))
      }
      await this.deps.db.createMessage({ task_id: taskId, type: 'user', content: message.content ?? '', attachments })
    })
  }

  private async storeStreamMessage(taskId: string, message: AgentMessage, tally: StreamTally): Promise<void> {
    if (message.type === 'result') {
      tally.subtype = effectiveSubtype(message.subtype, message.content)
      tally.finalStatus = tally.subtype === 'success' ? 'completed' : 'error'
      tally.sawOutcome = true
    } else if (message.type === 'error') {
      tally.finalStatus = 'error'
      tally.sawOutcome = true
    }
    await this.write('Failed to save message:', async () => {
      await this.deps.db.createMessage(rowOf(taskId, message))
      if (message.type === 'result' || message.type === 'error') {
        await this.deps.db.applyRunResultToTask(taskId, message.type, numberOf(message.cost), numberOf(message.duration), tally.subtype)
      }
    })
  }

  private async sessionFolderOf(sessionId: string): Promise<string | null> {
    if (!sessionId) return null
    try {
      return `${await this.deps.getDataRoot()}/sessions/${sessionId}`
    } catch (error) {
      console.error('[useAgent] Failed to resolve session folder:', error)
      return null
    }
  }

  private post(path: string, body: unknown, signal?: AbortSignal): Promise<Response> {
    return fetchWithRetry(
      AGENT_SERVER_URL + path,
      { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body), signal },
      this.deps.fetch,
      this.deps.sleep,
    )
  }

  private sendStop(sessionId: string | null): void {
    if (!sessionId) return
    this.deps
      .fetch(`${AGENT_SERVER_URL}/agent/stop/${encodeURIComponent(sessionId)}`, { method: 'POST' })
      .catch(() => undefined)
  }

  // ------------------------------------------------------------ first run

  async runAgent(
    prompt: string,
    taskId?: string,
    session?: TaskSessionInfo,
    attachments?: MessageAttachment[],
    genText?: ModelSelection | GenTextConfig,
  ): Promise<string> {
    if (this.state.isRunning && this.controller && this.state.taskId) {
      addBackgroundTask({
        taskId: this.state.taskId,
        sessionId: this.serverSessionId ?? '',
        abortController: this.controller,
        isRunning: true,
        prompt: this.state.initialPrompt,
      })
      this.controller = null
      this.serverSessionId = null
    }
    this.setState({ isRunning: true, messages: [], initialPrompt: prompt, phase: 'planning', plan: null })

    const dbSessionId = session?.sessionId || this.state.sessionId || ''
    const taskIndex = session?.taskIndex ?? this.state.taskIndex
    if (session) this.setState({ sessionId: session.sessionId, taskIndex: session.taskIndex })
    const sessionFolder = await this.sessionFolderOf(dbSessionId)
    if (sessionFolder) this.setState({ sessionFolder })

    const id = taskId || String(this.deps.now())
    this.setState({ taskId: id })
    this.activeTaskId = id

    await this.write('Failed to create task:', async () => {
      if (!(await this.deps.db.getTask(id))) {
        await this.deps.db.createTask({ id, session_id: dbSessionId, task_index: taskIndex, prompt })
      }
    })

    const controller = new AbortController()
    this.controller = controller
    const userMessage = buildUserMessage(prompt, attachments)
    this.setState({ messages: [userMessage] })
    await this.storeUserMessage(id, userMessage, sessionFolder)

    const accessError = getConversationAccessError()
    if (accessError) {
      this.refuseRun(id, accessError, [userMessage])
      await this.storeErrorRow(id, JSON.stringify(accessError))
      this.setState({ isRunning: false })
      return id
    }

    try {
      const genTextConfig = genText ? (isFullGenTextConfig(genText) ? genText : resolveGenTextConfig(genText)) : resolveGenTextConfig()
      const { images, documents } = buildAttachmentPayloads(attachments)
      if (images.length || documents.length) {
        this.setState({ phase: 'executing' })
        const workDir = sessionFolder ?? (await this.deps.getDataRoot())
        const body = await buildRunRequest({ prompt, workDir, taskId: id, attachments, genTextConfig })
        const reply = await this.post('/agent', body, controller.signal)
        if (!reply.ok) throw new Error(await describeHttpFailure(reply))
        await this.processStream(reply, id, controller, { attempt: 0, retries: 0 })
        return id
      }
      const body = await buildPlanRequest({ prompt, genTextConfig })
      const reply = await this.post('/agent/plan', body, controller.signal)
      if (!reply.ok) throw new Error(await describeHttpFailure(reply))
      await this.readPlanStream(reply, id)
    } catch (error) {
      if (!isAbort(error, controller)) {
        const text = describeRequestError(error)
        if (this.isVisible(id)) {
          this.append({ type: 'error', message: text })
          this.setState({ phase: 'idle' })
        }
        await this.storeErrorRow(id, text)
      }
    } finally {
      // The plan stream may end after the user approved the plan: the run
      // that owns the session now is the execution, still going.
      const superseded = this.controller !== null && this.controller !== controller
      if (this.isVisible(id) && !superseded) {
        this.setState({ isRunning: false })
        this.controller = null
      }
    }
    return id
  }

  private refuseRun(taskId: string, error: AgentError, head?: AgentMessage[]): void {
    if (!this.isVisible(taskId)) return
    const message: AgentMessage = { type: 'error', message: JSON.stringify(error), error }
    if (head) this.setState({ messages: [...head, message] })
    else this.append(message)
  }

  private async readPlanStream(reply: Response, taskId: string): Promise<void> {
    const reader = reply.body?.getReader()
    if (!reader) throw new Error('No response body')
    for await (const event of readStreamEvents(reader)) {
      const visible = this.isVisible(taskId)
      try {
        switch (event.type) {
          case 'session':
            if (visible && typeof event.sessionId === 'string') this.serverSessionId = event.sessionId
            break
          case 'direct_answer': {
            const content = textOf(event.content)
            if (!content) break
            if (visible) {
              this.append({ type: 'text', content })
              this.setState({ plan: null, phase: 'idle' })
            }
            await this.write('Failed to save direct answer:', async () => {
              await this.deps.db.createMessage({ task_id: taskId, type: 'text', content })
              await this.deps.db.updateTask(taskId, { status: 'completed' })
            })
            break
          }
          case 'plan': {
            const plan = normalizePlan(event.plan)
            if (!plan) break
            if (visible) {
              this.setState({ plan, phase: 'awaiting_approval' })
              this.append({ ...(event as AgentMessage), type: 'plan', plan })
            }
            await this.write('Failed to save plan:', () =>
              this.deps.db.createMessage({ task_id: taskId, type: 'plan', content: JSON.stringify(plan) }),
            )
            break
          }
          case 'text':
            if (visible) this.append({ ...(event as AgentMessage), type: 'text' })
            break
          case 'error':
            if (visible) {
              this.append({ ...(event as AgentMessage), type: 'error', ...this.errorMembers(event) })
              this.setState({ phase: 'idle' })
            }
            break
          default:
            break
        }
      } catch (error) {
        console.debug('[useAgent] Skipped a plan stream event:', error)
      }
    }
  }

  private errorMembers(event: StreamEvent): { message: string; error?: AgentError } {
    const error = isAgentError(event.error) ? event.error : undefined
    const message = mapAgentError(error ?? textOf(event.message) ?? '', textOf(event.message)).text
    return error ? { message, error } : { message }
  }

  // ------------------------------------------------------------ plan

  async approvePlan(): Promise<void> {
    const { plan, taskId, phase } = this.state
    if (!plan || !taskId || phase !== 'awaiting_approval') return
    this.activeTaskId = taskId
    this.setState({ isRunning: true, phase: 'executing', plan: withAllSteps(plan, 'pending') })
    await this.write('Failed to save plan to database:', () =>
      this.deps.db.createMessage({ task_id: taskId, type: 'plan', content: JSON.stringify(plan) }),
    )
    const controller = new AbortController()
    this.controller = controller
    try {
      const workDir = this.state.sessionFolder || (await this.deps.getDataRoot())
      const prompt = this.state.initialPrompt
      const end = await this.consumeStreamWithRetry(taskId, controller, async () =>
        this.post(
          '/agent/execute',
          await buildExecuteRequest({ planId: plan.id, prompt, workDir, taskId, genTextConfig: resolveGenTextConfig() }),
          controller.signal,
        ),
      )
      if (end === 'auto_continue') {
        const rows = await this.deps.db.listTaskMessages(taskId)
        const conversation = buildConversation(prompt, historyFromRows(rows))
        // The done event of the first pass marked the run finished; the
        // continuation is part of the same run.
        if (this.isVisible(taskId)) this.setState({ isRunning: true })
        await this.consumeStreamWithRetry(taskId, controller, async () =>
          this.post(
            '/agent',
            await buildRunRequest({ prompt: CONTINUE_PROMPT, conversation, workDir, taskId, genTextConfig: resolveGenTextConfig() }),
            controller.signal,
          ),
        )
      }
    } catch (error) {
      if (!isAbort(error, controller)) {
        const text = describeRequestError(error)
        if (this.isVisible(taskId)) this.append({ type: 'error', message: text })
        await this.storeErrorRow(taskId, text)
      }
    } finally {
      if (this.isVisible(taskId)) {
        this.setState({ isRunning: false, phase: 'idle', plan: null })
        if (this.controller === controller) this.controller = null
      }
    }
  }

  async rejectPlan(): Promise<void> {
    this.setState({ plan: null, phase: 'idle' })
    this.append({ type: 'text', content: PLAN_REJECTED_TEXT })
    const taskId = this.state.taskId
    if (!taskId) return
    await this.write('Failed to save plan rejection:', async () => {
      await this.deps.db.updateTask(taskId, { status: 'stopped' })
      await this.deps.db.createMessage({ task_id: taskId, type: 'text', content: PLAN_REJECTED_TEXT })
    })
  }

  // ------------------------------------------------------------ continuing

  async continueConversation(prompt: string, attachments?: MessageAttachment[], selection?: ModelSelection): Promise<void> {
    if (this.state.isRunning || !this.state.taskId) return
    await this.continuePass(this.state.taskId, prompt, attachments, 0, true, selection)
  }

  private async continuePass(
    taskId: string,
    prompt: string,
    attachments: MessageAttachment[] | undefined,
    depth: number,
    isNewMessage: boolean,
    selection?: ModelSelection,
  ): Promise<void> {
    const earlier = this.state.messages
    const userMessage = buildUserMessage(prompt, attachments)
    if (isNewMessage) {
      this.append(userMessage, false)
      await this.storeUserMessage(taskId, userMessage, this.state.sessionFolder)
    }
    this.setState({ isRunning: true })
    const controller = new AbortController()
    this.controller = controller
    try {
      const accessError = getConversationAccessError()
      if (accessError) {
        this.refuseRun(taskId, accessError)
        await this.storeErrorRow(taskId, JSON.stringify(accessError))
        return
      }
      const history = isNewMessage ? [...earlier, userMessage] : historyFromRows(await this.deps.db.listTaskMessages(taskId))
      const conversation = buildConversation(this.state.initialPrompt, history)
      const workDir = this.state.sessionFolder || getSettings().workDir || (await this.deps.getDataRoot())
      const genTextConfig = resolveGenTextConfig(selection)
      const end = await this.consumeStreamWithRetry(taskId, controller, async () =>
        this.post('/agent', await buildRunRequest({ prompt, conversation, workDir, taskId, attachments, genTextConfig }), controller.signal),
      )
      if (end === 'auto_continue' && depth === 0) {
        await this.continuePass(taskId, CONTINUE_PROMPT, undefined, 1, false, selection)
      }
    } catch (error) {
      if (!isAbort(error, controller)) {
        const text = describeRequestError(error)
        if (this.isVisible(taskId)) this.append({ type: 'error', message: text })
        await this.storeErrorRow(taskId, text)
      }
    } finally {
      if (this.isVisible(taskId)) {
        this.setState({ isRunning: false })
        if (this.controller === controller) this.controller = null
      }
    }
  }

  // ------------------------------------------------------------ streams

  async consumeStreamWithRetry(
    taskId: string,
    controller: AbortController,
    makeRequest: () => Promise<Response>,
    retries = 1,
  ): Promise<'done' | 'auto_continue'> {
    for (let attempt = 0; ; attempt += 1) {
      const reply = await makeRequest()
      if (!reply.ok) throw new Error(`HTTP ${reply.status}`)
      const end = await this.processStream(reply, taskId, controller, { attempt, retries })
      if (end.state !== 'retry') return end.state
      await this.deps.sleep(end.delay)
    }
  }

  async processStream(reply: Response, taskId: string, controller: AbortController, retry: RetryState): Promise<StreamEnd> {
    const reader = reply.body?.getReader()
    if (!reader) throw new Error('No response body')
    const tally: StreamTally = {
      calls: new Map(),
      callCount: 0,
      countedResults: 0,
      finalStatus: null,
      subtype: undefined,
      producedOutput: false,
      sawOutcome: false,
    }
    const finish = (): StreamEnd => {
      void reader.cancel().catch(() => undefined)
      return { state: tally.subtype === 'error_max_turns' ? 'auto_continue' : 'done' }
    }

    for await (const event of readStreamEvents(reader)) {
      try {
        const ended = await this.handleRunEvent(event, taskId, controller, retry, tally)
        if (ended === 'done-event') {
          await this.handleDone(taskId, controller, tally, true)
          return finish()
        }
        if (ended) {
          void reader.cancel().catch(() => undefined)
          return ended
        }
      } catch (error) {
        if (controller.signal.aborted) throw error
        console.debug('[useAgent] Skipped a stream event:', error)
      }
    }
    await this.handleDone(taskId, controller, tally, false)
    return finish()
  }

  // An ending when the event ends the stream, 'done-event' for the done event.
  private async handleRunEvent(
    event: StreamEvent,
    taskId: string,
    controller: AbortController,
    retry: RetryState,
    tally: StreamTally,
  ): Promise<StreamEnd | 'done-event' | null> {
    const visible = this.isVisible(taskId)
    switch (event.type) {
      case 'session':
        if (visible && typeof event.sessionId === 'string') this.serverSessionId = event.sessionId
        return null
      case 'progress':
        return null
      case 'text_delta': {
        const messageId = textOf(event.messageId)
        const delta = textOf(event.delta)
        if (!visible || !messageId || delta === undefined) return null
        this.updateMessages((messages) => {
          const last = messages[messages.length - 1]
          if (last?.type === 'text' && last.isStreaming && last.messageId === messageId) {
            return [...messages.slice(0, -1), { ...last, content: (last.content ?? '') + delta }]
          }
          return [...closeStreaming(messages), { type: 'text', content: delta, messageId, isStreaming: true }]
        })
        return null
      }
      case 'text_final': {
        const content = textOf(event.content)
        const messageId = textOf(event.messageId)
        if (!content) return null
        if (visible) {
          this.updateMessages((messages) => {
            const index = messageId ? messages.findIndex((message) => message.type === 'text' && message.messageId === messageId) : -1
            if (index >= 0) {
              const next = [...messages]
              next[index] = { ...next[index], content, isStreaming: false }
              return next
            }
            return [...closeStreaming(messages), messageId ? { type: 'text', content, messageId, isStreaming: false } : { type: 'text', content }]
          })
        }
        tally.producedOutput = true
        await extractFilesFromText(taskId, content, this.deps.db)
        await this.write('Failed to save final text message:', () =>
          this.deps.db.createMessage({ task_id: taskId, type: 'text', content }),
        )
        return null
      }
      case 'permission_request': {
        if (!event.permission || typeof event.permission !== 'object') return null
        if (visible) {
          this.setState((state) => ({
            pendingPermission: event.permission as AgentPermission,
            messages: [...closeStreaming(state.messages), event as AgentMessage],
          }))
        }
        return null
      }
      case 'done':
        return 'done-event'
      default:
        break
    }
    if (typeof event.type !== 'string') return null

    const message = this.messageOf(event)
    // A retryable failure is retried without being shown or stored.
    if (message.type === 'error' && message.error?.retryable && retry.attempt < retry.retries) {
      if (visible) this.updateMessages(closeStreaming)
      return { state: 'retry', delay: message.error.code === 'PROVIDER_MODEL_ROUTING_TRANSIENT' ? 1000 : 300 }
    }
    if (visible) this.append(message)

    if (message.type === 'text' && message.content) {
      tally.producedOutput = true
      await extractFilesFromText(taskId, message.content, this.deps.db)
    }
    if (message.type === 'tool_use' && message.name) {
      const key = textOf(message.id) || `tool_${this.deps.now()}`
      tally.calls.set(key, { name: message.name, input: message.input })
      tally.callCount += 1
      const questions = (message.input as { questions?: unknown } | null | undefined)?.questions
      if (visible && message.name === 'AskUserQuestion' && Array.isArray(questions)) {
        this.pauseForQuestion(key, questions, controller)
        return { state: 'done' }
      }
    }
    if (message.type === 'tool_result' && message.toolUseId) {
      tally.producedOutput = true
      const call = tally.calls.get(message.toolUseId)
      if (call) {
        await extractAndSaveFiles(taskId, call.name, call.input, message.output, this.deps.db)
        tally.calls.delete(message.toolUseId)
        if (FILE_CHANGING_TOOLS.has(call.name) || call.name.includes('sandbox')) {
          this.setState((state) => ({ filesVersion: state.filesVersion + 1 }))
        }
      }
      const launchingSkill =
        call?.name === 'Skill' && !message.isError && textOf(message.output)?.trim().toLowerCase().startsWith('launching skill:')
      if (!launchingSkill) this.advancePlan(taskId, tally)
    }
    await this.storeStreamMessage(taskId, message, tally)
    return null
  }

  private messageOf(event: StreamEvent): AgentMessage {
    const message = { ...event } as AgentMessage
    switch (event.type) {
      case 'direct_answer':
        return { ...message, type: 'text', content: textOf(event.content) }
      case 'error': {
        // A value that is no AgentError does not stand as one.
        delete message.error
        return { ...message, type: 'error', ...this.errorMembers(event) }
      }
      case 'result': {
        const subtype = effectiveSubtype(event.subtype, event.content)
        return { ...message, subtype, content: subtype }
      }
      default:
        return message
    }
  }

  private pauseForQuestion(toolUseId: string, questions: unknown[], controller: AbortController): void {
    this.setState({
      pendingQuestion: { id: `question_${this.deps.now()}`, toolUseId, questions: questions as never[] },
      isRunning: false,
    })
    controller.abort()
    if (this.controller === controller) this.controller = null
    this.sendStop(this.serverSessionId)
  }

  private advancePlan(taskId: string, tally: StreamTally): void {
    tally.countedResults += 1
    const plan = this.state.plan
    if (!this.isVisible(taskId) || !plan || plan.steps.length < 1) return
    const index = planProgressIndex(tally.countedResults, tally.callCount, plan.steps.length)
    this.setState({ plan: withProgress(plan, index) })
  }

  private async handleDone(taskId: string, controller: AbortController, tally: StreamTally, doneEvent: boolean): Promise<void> {
    if (!tally.sawOutcome && !controller.signal.aborted) {
      const subtype = tally.producedOutput ? 'success' : 'error_during_execution'
      const result: AgentMessage = { type: 'result', subtype, content: subtype }
      await this.storeStreamMessage(taskId, result, tally)
      if (this.isVisible(taskId) && subtype !== 'success') this.append(result)
    }
    if (!doneEvent) return
    setBackgroundTaskRunning(taskId, false)
    if (!this.isVisible(taskId)) return
    const status = tally.finalStatus
    this.setState((state) => ({
      messages: closeStreaming(state.messages),
      isRunning: false,
      pendingPermission: null,
      ...(status && state.plan ? { plan: withAllSteps(state.plan, status === 'completed' ? 'completed' : 'failed') } : {}),
    }))
  }

  // ------------------------------------------------------------ answers

  async respondToQuestion(_questionId: string, answers: Record<string, string>): Promise<void> {
    if (!this.state.taskId || !this.state.pendingQuestion) {
      console.warn('[useAgent] No active task or pending question')
      return
    }
    const text = Object.entries(answers)
      .map(([question, answer]) => `${question}: ${answer}`)
      .join('\n')
    this.setState({ pendingQuestion: null })
    await this.continueConversation(text)
  }

  async respondToPermission(permissionId: string, approved: boolean): Promise<void> {
    const sessionId = this.serverSessionId
    if (!sessionId) {
      console.warn('[useAgent] No active session to respond to permission')
      return
    }
    try {
      const reply = await this.deps.fetch(`${AGENT_SERVER_URL}/agent/permission`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ sessionId, permissionId, approved }),
      })
      if (!reply.ok) throw new Error(`HTTP ${reply.status}`)
      this.setState({ pendingPermission: null })
      this.append({ type: 'text', content: approved ? PERMISSION_GRANTED_TEXT : PERMISSION_DENIED_TEXT }, false)
    } catch (error) {
      console.error('[useAgent] Failed to respond to permission:', error)
      this.setState({ pendingPermission: null })
    }
  }

  // ------------------------------------------------------------ stop, clear

  async stopAgent(): Promise<void> {
    this.stopPolling?.()
    this.stopPolling = null
    this.controller?.abort()
    this.sendStop(this.serverSessionId)
    const taskId = this.state.taskId
    this.setState((state) => ({ isRunning: false, messages: markStopped(state.messages) }))
    if (taskId) await this.write('Failed to update task status:', () => this.deps.db.updateTask(taskId, { status: 'stopped' }))
  }

  clearMessages(): void {
    this.stopPolling?.()
    this.stopPolling = null
    this.controller?.abort()
    this.controller = null
    this.serverSessionId = null
    this.activeTaskId = null
    this.setState({
      messages: [],
      taskId: null,
      initialPrompt: '',
      pendingPermission: null,
      pendingQuestion: null,
      phase: 'idle',
      plan: null,
      isRunning: false,
    })
  }

  setSessionInfo(sessionId: string, taskIndex: number): void {
    this.setState({ sessionId, taskIndex })
  }

  // ------------------------------------------------------------ opening a task

  async loadTask(taskId: string): Promise<TaskRecord | null> {
    if (this.controller && this.state.taskId && this.state.isRunning && this.state.taskId !== taskId) {
      addBackgroundTask({
        taskId: this.state.taskId,
        sessionId: this.serverSessionId ?? '',
        abortController: this.controller,
        isRunning: true,
        prompt: this.state.initialPrompt,
      })
      this.controller = null
      this.serverSessionId = null
      this.setState({ messages: [], pendingPermission: null, pendingQuestion: null, plan: null })
    }
    this.stopPolling?.()
    this.stopPolling = null
    this.activeTaskId = taskId
    try {
      const task = await this.deps.db.getTask(taskId)
      if (!task) return null
      this.setState({ initialPrompt: task.prompt })
      if (task.session_id) {
        this.setState({ sessionId: task.session_id, taskIndex: task.task_index || 1 })
        const sessionFolder = await this.sessionFolderOf(task.session_id)
        if (sessionFolder) this.setState({ sessionFolder })
      }
      return task
    } catch (error) {
      console.error('[useAgent] Failed to load task:', error)
      return null
    }
  }

  // The task's stored history. A run of the task that went on in the
  // background of this page is taken back and followed through the
  // database, where its own stream keeps storing its messages.
  async loadMessages(taskId: string): Promise<void> {
    const entry = getBackgroundTask(taskId)
    let task: TaskRecord | null = null
    try {
      task = await this.deps.db.getTask(taskId)
    } catch (error) {
      console.error('[useAgent] Failed to load task:', error)
    }
    const restoring = Boolean(entry?.isRunning)
    if (entry?.isRunning) {
      this.controller = entry.abortController
      this.serverSessionId = entry.sessionId || null
      if (entry.abortController.signal.aborted) {
        this.controller = null
        this.setState({ isRunning: false, phase: 'idle' })
        removeBackgroundTask(taskId)
      } else {
        this.setState({ isRunning: true, phase: 'executing' })
        setTimeout(() => removeBackgroundTask(taskId), BACKGROUND_HAND_BACK_MS)
        this.startPolling(taskId, entry.abortController, entry.sessionId)
      }
    } else {
      this.controller = null
      this.setState({ isRunning: false, phase: 'idle' })
      this.stopPolling?.()
      this.stopPolling = null
    }
    this.activeTaskId = taskId
    try {
      await this.restoreRows(taskId, {
        taskIsCompleted: task?.status === 'completed',
        taskIsStopped: task?.status === 'stopped',
        isRestoringFromBackground: restoring,
      })
    } catch (error) {
      console.error('[useAgent] Failed to load messages:', error)
    }
  }

  // Rows → shown messages, the phase, and the attachments still to read.
  // Returns the row list so polling can tell whether anything arrived.
  private async restoreRows(taskId: string, options: RestoreOptions): Promise<MessageRecord[]> {
    const rows = await this.deps.db.listTaskMessages(taskId)
    const { messages, loadTasks } = this.messagesFromRows(rows, options)
    if (!this.isVisible(taskId)) return rows
    this.setState({ messages, taskId })
    if (options.isRestoringFromBackground) {
      this.setState({ plan: null })
    } else {
      const lastPlanIndex = rows.findLastIndex((row) => row.type === 'plan')
      const plan = lastPlanIndex >= 0 ? normalizePlan(parseJsonText(rows[lastPlanIndex].content)) : null
      const waiting =
        plan &&
        !options.taskIsCompleted &&
        !options.taskIsStopped &&
        !wasApproved(rows, lastPlanIndex, plan) &&
        plan.steps.some((step) => !step.status || step.status === 'pending')
      this.setState(waiting ? { plan, phase: 'awaiting_approval' } : { plan: null, phase: 'idle' })
    }
    this.hydrateMessageAttachments(taskId, loadTasks)
    return rows
  }

  private messagesFromRows(rows: readonly MessageRecord[], options: RestoreOptions): { messages: AgentMessage[]; loadTasks: AttachmentLoadTask[] } {
    const messages: AgentMessage[] = []
    const loadTasks: AttachmentLoadTask[] = []
    for (const row of rows) {
      const message = messageFromRow(row)
      if (!message) continue
      if (message.type === 'user') {
        const refs = parseAttachmentRefs(row.attachments)
        if (refs.length && refs[0].path) {
          const cached = refs.map((ref) => this.loadedAttachments.get(attachmentKey(ref)))
          if (cached.every((item): item is MessageAttachment => Boolean(item))) {
            // Read once already: a poll must not make the picture blink
            // or read the disk again.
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
    // A stopped task whose history ends with a text ends with the text the
    // user stopped.
    const last = messages[messages.length - 1]
    if (options.taskIsStopped && !options.isRestoringFromBackground && last?.type === 'text') messages[messages.length - 1] = { ...last, stopped: true }
    return { messages, loadTasks }
  }

  // Reads the stored attachment files after this turn, two messages at a
  // time, while the task stays the one shown.
  hydrateMessageAttachments(taskId: string, loadTasks: readonly AttachmentLoadTask[]): void {
    if (!loadTasks.length) return
    setTimeout(() => {
      void (async () => {
        for (let index = 0; index < loadTasks.length; index += 2) {
          if (!this.isVisible(taskId)) return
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
          if (!this.isVisible(taskId)) return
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
    this.updateMessages((messages) => {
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
    this.stopPolling?.()
    let lastCount = 0
    let quiet = 0
    let busy = false
    const finish = () => {
      this.stopPolling?.()
      this.stopPolling = null
      if (this.isVisible(taskId)) this.setState({ isRunning: false, phase: 'idle' })
    }
    const timer = setInterval(() => {
      if (busy) return
      busy = true
      void (async () => {
        try {
          if (!this.controller || this.controller.signal.aborted) {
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
          if (!this.isVisible(taskId)) return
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
    this.stopPolling = () => clearInterval(timer)
    this.controller = controller
    this.serverSessionId = sessionId || null
  }

  get currentController(): AbortController | null {
    return this.controller
  }

  stopFollowing(): void {
    this.stopPolling?.()
    this.stopPolling = null
  }

  get isPolling(): boolean {
    return this.stopPolling !== null
  }
}

export interface RestoreOptions {
  taskIsCompleted: boolean
  taskIsStopped: boolean
  isRestoringFromBackground: boolean
}

export interface AttachmentLoadTask {
  messageIndex: number
  refs: AttachmentRef[]
}

const POLL_INTERVAL_MS = 1000
const POLL_QUIET_LIMIT = 300
const FINAL_STATUSES = new Set(['completed', 'error', 'stopped'])

function attachmentKey(ref: AttachmentRef): string {
  return `${ref.id}\u0000${ref.path ?? ''}`
}

function hasOpenToolCall(rows: readonly MessageRecord[]): boolean {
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
