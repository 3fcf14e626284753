import { getSettings } from '../../../services/settings/store'
import { endBackgroundRun } from '../../../services/background-tasks'
import { describeHttpFailure, describeRequestError } from './agent-error'
import { buildConversation, historyFromRows } from './conversation'
import { withAllSteps } from './plan'
import { buildAttachmentPayloads, buildExecuteRequest, buildPlanRequest, buildRunRequest } from './requests'
import { TaskRestore } from './restore'
import { RunStreams, type StreamEnd } from './run-stream'
import { getConversationAccessError, resolveGenTextConfig } from './run-config'
import { defaultAgentSessionDeps, logFailure, SessionStore, sessionFolderOf, type AgentSessionDeps } from './session-store'
import { buildUserMessage, initialAgentState, markStopped, STOPPED_SUBTYPE, stoppedTexts, type RetryState } from './stream-reducer'
import { AgentTransport } from './transport'
import type { AgentError, AgentMessage, AgentSessionState, GenTextConfig, MessageAttachment, ModelSelection, TaskSessionInfo } from './types'

// The client side of agent work on one task page: sends the runs, reads
// their event streams, keeps the message list the page draws, and stores
// every finished message. A failed database write is logged and never stops
// a run. Several runs may be in flight (the visible one and runs moved to the
// background); each checks at every event whether its task is still the
// active one before it changes what is shown.

export { defaultAgentSessionDeps, sessionFolderOf, type AgentDatabase, type AgentSessionDeps } from './session-store'
export { initialAgentState, type RetryState } from './stream-reducer'
export type { StreamEnd } from './run-stream'
export type { AttachmentLoadTask, RestoreOptions } from './restore'

export const CONTINUE_PROMPT = '继续'
export const PLAN_REJECTED_TEXT = '计划已取消。'
const PERMISSION_GRANTED_TEXT = 'Permission granted. Continuing...'
const PERMISSION_DENIED_TEXT = 'Permission denied. Operation cancelled.'

function isAbort(error: unknown, controller: AbortController): boolean {
  return controller.signal.aborted || (error instanceof Error && error.name === 'AbortError')
}

function isFullGenTextConfig(value: ModelSelection | GenTextConfig): value is GenTextConfig {
  return 'apiKey' in value && typeof value.apiKey === 'string' && 'baseUrl' in value
}

export class AgentSession {
  private readonly store = new SessionStore()
  private readonly deps: AgentSessionDeps
  private readonly transport: AgentTransport
  private readonly streams: RunStreams
  private readonly restore: TaskRestore

  constructor(deps: AgentSessionDeps = defaultAgentSessionDeps) {
    this.deps = deps
    this.transport = new AgentTransport(deps.fetch, deps.sleep)
    this.streams = new RunStreams(this.store, deps, this.transport)
    this.restore = new TaskRestore(this.store, deps)
  }

  readonly subscribe = this.store.subscribe
  readonly getSnapshot = this.store.getSnapshot

  private get state(): AgentSessionState {
    return this.store.getSnapshot()
  }

  // The server session of the current run (for tests and the page).
  get currentServerSessionId(): string | null {
    return this.store.serverSessionId
  }

  get currentController(): AbortController | null {
    return this.store.controller
  }

  get isPolling(): boolean {
    return this.store.stopPolling !== null
  }

  private storeErrorRow(taskId: string, text: string): Promise<void> {
    return logFailure('Failed to save error message:', async () => {
      await this.deps.db.createMessage({ task_id: taskId, type: 'error', error_message: text })
      await this.deps.db.updateTask(taskId, { status: 'error' })
    })
  }

  // Stores the sent message, its attachments copied into the session folder
  // first; tells whether files were written there. The caller announces
  // them with its next change of state, so the page draws both at once.
  private async storeUserMessage(taskId: string, message: AgentMessage, sessionFolder: string | null): Promise<boolean> {
    let saved = false
    await logFailure('Failed to save user message:', async () => {
      let attachments: string | null = null
      if (message.attachments?.length && sessionFolder) {
        const refs = await this.deps.saveAttachments(sessionFolder, message.attachments)
        attachments = JSON.stringify(refs)
        saved = true
      }
      await this.deps.db.createMessage({ task_id: taskId, type: 'user', content: message.content ?? '', attachments })
    })
    return saved
  }

  // A failed request: shown while its task is, and stored either way.
  private async reportFailure(taskId: string, error: unknown, controller: AbortController, patch?: Partial<AgentSessionState>): Promise<void> {
    if (isAbort(error, controller)) return
    const text = describeRequestError(error)
    if (this.store.isVisible(taskId)) {
      this.store.append({ type: 'error', message: text })
      if (patch) this.store.setState(patch)
    }
    await this.storeErrorRow(taskId, text)
  }

  private refuseRun(taskId: string, error: AgentError, head?: AgentMessage[]): void {
    if (!this.store.isVisible(taskId)) return
    const message: AgentMessage = { type: 'error', message: JSON.stringify(error), error }
    if (head) this.store.setState({ messages: [...head, message] })
    else this.store.append(message)
  }

  // ------------------------------------------------------------ first run

  async runAgent(
    prompt: string,
    taskId?: string,
    session?: TaskSessionInfo,
    attachments?: MessageAttachment[],
    genText?: ModelSelection | GenTextConfig,
  ): Promise<string> {
    const store = this.store
    if (this.state.isRunning) store.handOffToBackground()
    store.dropPendingHistory()

    // The page draws the run's start twice: everything known at once (the
    // task, its session and the sent message) now, and the session folder
    // with the stored attachments once they are written. Each change of
    // state is a render of the whole task page.
    const dbSessionId = session?.sessionId || this.state.sessionId || ''
    const taskIndex = session?.taskIndex ?? this.state.taskIndex
    const id = taskId || String(this.deps.now())
    const userMessage = buildUserMessage(prompt, attachments)
    store.setState({
      isRunning: true,
      messages: [userMessage],
      initialPrompt: prompt,
      phase: 'planning',
      plan: null,
      taskId: id,
      ...(session ? { sessionId: session.sessionId, taskIndex: session.taskIndex } : {}),
    })
    store.activeTaskId = id
    const sessionFolder = await sessionFolderOf(this.deps, dbSessionId)

    await logFailure('Failed to create task:', async () => {
      if (!(await this.deps.db.getTask(id))) {
        await this.deps.db.createTask({ id, session_id: dbSessionId, task_index: taskIndex, prompt })
      }
    })

    const controller = new AbortController()
    store.controller = controller
    const saved = await this.storeUserMessage(id, userMessage, sessionFolder)
    store.setState((state) => ({ ...(sessionFolder ? { sessionFolder } : {}), ...(saved ? { filesVersion: state.filesVersion + 1 } : {}) }))

    const accessError = getConversationAccessError()
    if (accessError) {
      this.refuseRun(id, accessError, [userMessage])
      await this.storeErrorRow(id, JSON.stringify(accessError))
      store.setState({ isRunning: false })
      return id
    }

    try {
      const genTextConfig = genText ? (isFullGenTextConfig(genText) ? genText : resolveGenTextConfig(genText)) : resolveGenTextConfig()
      const { images, documents } = buildAttachmentPayloads(attachments)
      if (images.length || documents.length) {
        store.setState({ phase: 'executing' })
        const workDir = sessionFolder ?? (await this.deps.getDataRoot())
        const body = await buildRunRequest({ prompt, workDir, taskId: id, attachments, genTextConfig })
        const reply = await this.transport.post('/agent', body, controller.signal)
        if (!reply.ok) throw new Error(await describeHttpFailure(reply))
        await this.streams.processStream(reply, id, controller, { attempt: 0, retries: 0 })
        return id
      }
      const body = await buildPlanRequest({ prompt, genTextConfig })
      const reply = await this.transport.post('/agent/plan', body, controller.signal)
      if (!reply.ok) throw new Error(await describeHttpFailure(reply))
      await this.streams.readPlanStream(reply, id)
    } catch (error) {
      await this.reportFailure(id, error, controller, { phase: 'idle' })
    } finally {
      // The plan stream may end after the user approved the plan: the run
      // that owns the session now is the execution, still going.
      const superseded = store.controller !== null && store.controller !== controller
      if (store.isVisible(id) && !superseded) {
        store.setState({ isRunning: false })
        store.controller = null
      }
      endBackgroundRun(id, controller)
    }
    return id
  }

  // ------------------------------------------------------------ plan

  async approvePlan(): Promise<void> {
    const store = this.store
    const { plan, taskId, phase } = this.state
    if (!plan || !taskId || phase !== 'awaiting_approval') return
    store.activeTaskId = taskId
    store.setState({ isRunning: true, phase: 'executing', plan: withAllSteps(plan, 'pending') })
    await logFailure('Failed to save plan to database:', () =>
      this.deps.db.createMessage({ task_id: taskId, type: 'plan', content: JSON.stringify(plan) }),
    )
    const controller = new AbortController()
    store.controller = controller
    try {
      const workDir = this.state.sessionFolder || (await this.deps.getDataRoot())
      const prompt = this.state.initialPrompt
      const end = await this.consumeStreamWithRetry(taskId, controller, async () =>
        this.transport.post(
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
        if (store.isVisible(taskId)) store.setState({ isRunning: true })
        await this.consumeStreamWithRetry(taskId, controller, async () =>
          this.transport.post(
            '/agent',
            await buildRunRequest({ prompt: CONTINUE_PROMPT, conversation, workDir, taskId, genTextConfig: resolveGenTextConfig() }),
            controller.signal,
          ),
        )
      }
    } catch (error) {
      await this.reportFailure(taskId, error, controller)
    } finally {
      if (store.isVisible(taskId)) {
        store.setState({ isRunning: false, phase: 'idle', plan: null })
        if (store.controller === controller) store.controller = null
      }
      endBackgroundRun(taskId, controller)
    }
  }

  async rejectPlan(): Promise<void> {
    this.store.setState({ plan: null, phase: 'idle' })
    this.store.append({ type: 'text', content: PLAN_REJECTED_TEXT })
    const taskId = this.state.taskId
    if (!taskId) return
    await logFailure('Failed to save plan rejection:', async () => {
      await this.deps.db.updateTask(taskId, { status: 'stopped' })
      await this.deps.db.createMessage({ task_id: taskId, type: 'text', content: PLAN_REJECTED_TEXT })
    })
  }

  // ------------------------------------------------------------ continuing

  // A reply continues the whole conversation: one sent while the rest of a
  // long history is still being read waits for it.
  async continueConversation(prompt: string, attachments?: MessageAttachment[], selection?: ModelSelection): Promise<void> {
    const taskId = this.state.taskId
    if (this.state.isRunning || !taskId) return
    await this.store.wholeHistory(taskId)
    if (this.state.isRunning || this.state.taskId !== taskId) return
    await this.continuePass(taskId, prompt, attachments, 0, true, selection)
  }

  private async continuePass(
    taskId: string,
    prompt: string,
    attachments: MessageAttachment[] | undefined,
    depth: number,
    isNewMessage: boolean,
    selection?: ModelSelection,
  ): Promise<void> {
    const store = this.store
    const earlier = this.state.messages
    const userMessage = buildUserMessage(prompt, attachments)
    let saved = false
    if (isNewMessage) {
      store.append(userMessage, false)
      saved = await this.storeUserMessage(taskId, userMessage, this.state.sessionFolder)
    }
    store.setState((state) => ({ isRunning: true, ...(saved ? { filesVersion: state.filesVersion + 1 } : {}) }))
    const controller = new AbortController()
    store.controller = controller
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
        this.transport.post('/agent', await buildRunRequest({ prompt, conversation, workDir, taskId, attachments, genTextConfig }), controller.signal),
      )
      if (end === 'auto_continue' && depth === 0) {
        await this.continuePass(taskId, CONTINUE_PROMPT, undefined, 1, false, selection)
      }
    } catch (error) {
      await this.reportFailure(taskId, error, controller)
    } finally {
      if (store.isVisible(taskId)) {
        store.setState({ isRunning: false })
        if (store.controller === controller) store.controller = null
      }
      endBackgroundRun(taskId, controller)
    }
  }

  // ------------------------------------------------------------ streams

  consumeStreamWithRetry(
    taskId: string,
    controller: AbortController,
    makeRequest: () => Promise<Response>,
    retries = 1,
  ): Promise<'done' | 'auto_continue'> {
    return this.streams.consumeStreamWithRetry(taskId, controller, makeRequest, retries)
  }

  processStream(reply: Response, taskId: string, controller: AbortController, retry: RetryState): Promise<StreamEnd> {
    return this.streams.processStream(reply, taskId, controller, retry)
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
    this.store.setState({ pendingQuestion: null })
    await this.continueConversation(text)
  }

  async respondToPermission(permissionId: string, approved: boolean): Promise<void> {
    const sessionId = this.store.serverSessionId
    if (!sessionId) {
      console.warn('[useAgent] No active session to respond to permission')
      return
    }
    try {
      await this.transport.answerPermission(sessionId, permissionId, approved)
      this.store.setState({ pendingPermission: null })
      this.store.append({ type: 'text', content: approved ? PERMISSION_GRANTED_TEXT : PERMISSION_DENIED_TEXT }, false)
    } catch (error) {
      console.error('[useAgent] Failed to respond to permission:', error)
      this.store.setState({ pendingPermission: null })
    }
  }

  // ------------------------------------------------------------ stop, clear

  async stopAgent(): Promise<void> {
    const store = this.store
    store.stopFollowing()
    store.controller?.abort()
    this.transport.stop(store.serverSessionId)
    const taskId = this.state.taskId
    // What was still arriving is stored as it was shown: its stream stores
    // a text only once it is complete, and the run is cut off now.
    const cutOff = taskId && store.isVisible(taskId) ? stoppedTexts(this.state.messages) : []
    store.setState((state) => ({ isRunning: false, messages: markStopped(state.messages) }))
    if (!taskId) return
    for (const content of cutOff) {
      await logFailure('Failed to save stopped text:', () =>
        this.deps.db.createMessage({ task_id: taskId, type: 'text', content, subtype: STOPPED_SUBTYPE }),
      )
    }
    await logFailure('Failed to update task status:', () => this.deps.db.updateTask(taskId, { status: 'stopped' }))
  }

  clearMessages(): void {
    const store = this.store
    store.dropPendingHistory()
    store.stopFollowing()
    store.controller?.abort()
    store.controller = null
    store.serverSessionId = null
    store.activeTaskId = null
    const { messages, taskId, initialPrompt, pendingPermission, pendingQuestion, phase, plan, isRunning } = initialAgentState()
    store.setState({ messages, taskId, initialPrompt, pendingPermission, pendingQuestion, phase, plan, isRunning })
  }

  setSessionInfo(sessionId: string, taskIndex: number): void {
    this.store.setState({ sessionId, taskIndex })
  }

  // ------------------------------------------------------------ opening a task

  loadTask(taskId: string): ReturnType<TaskRestore['loadTask']> {
    return this.restore.loadTask(taskId)
  }

  // The task's stored history; a run of it that went on in the background
  // is taken back and followed.
  loadMessages(taskId: string, onShown?: () => void): Promise<void> {
    return this.restore.loadMessages(taskId, onShown)
  }

  stopFollowing(): void {
    this.store.stopFollowing()
  }
}
