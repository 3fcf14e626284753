// Reading the event stream of a plan request or a run: what is shown while
// the task is the visible one, and every message stored either way.
import { setBackgroundTaskRunning } from '../../../services/background-tasks'
import { extractAndSaveFiles, extractFilesFromText } from './file-records'
import { normalizePlan } from './plan'
import { logFailure, type AgentSessionDeps, type SessionStore } from './session-store'
import { readStreamEvents, type StreamEvent } from './stream-events'
import {
  afterDone,
  changesFiles,
  closeStreaming,
  countOutcome,
  errorMembers,
  impliedResult,
  isSkillLaunch,
  messageOf,
  newStreamTally,
  numberOf,
  planAfterResult,
  retryDelayFor,
  rowOf,
  textOf,
  withPermissionRequest,
  withStreamedText,
  withTextFinal,
  type RetryState,
  type StreamTally,
} from './stream-reducer'
import { streamReader, type AgentTransport } from './transport'
import type { AgentMessage } from './types'

export type StreamEnd = { state: 'done' } | { state: 'auto_continue' } | { state: 'retry'; delay: number }

export class RunStreams {
  constructor(
    private readonly store: SessionStore,
    private readonly deps: AgentSessionDeps,
    private readonly transport: AgentTransport,
  ) {}

  async readPlanStream(reply: Response, taskId: string): Promise<void> {
    const store = this.store
    for await (const event of readStreamEvents(streamReader(reply))) {
      const visible = store.isVisible(taskId)
      try {
        switch (event.type) {
          case 'session':
            if (visible && typeof event.sessionId === 'string') store.serverSessionId = event.sessionId
            break
          case 'direct_answer': {
            const content = textOf(event.content)
            if (!content) break
            if (visible) {
              store.append({ type: 'text', content })
              store.setState({ plan: null, phase: 'idle' })
            }
            await logFailure('Failed to save direct answer:', async () => {
              await this.deps.db.createMessage({ task_id: taskId, type: 'text', content })
              await this.deps.db.updateTask(taskId, { status: 'completed' })
            })
            break
          }
          case 'plan': {
            const plan = normalizePlan(event.plan)
            if (!plan) break
            if (visible) {
              store.setState({ plan, phase: 'awaiting_approval' })
              store.append({ ...(event as AgentMessage), type: 'plan', plan })
            }
            await logFailure('Failed to save plan:', () =>
              this.deps.db.createMessage({ task_id: taskId, type: 'plan', content: JSON.stringify(plan) }),
            )
            break
          }
          case 'text':
            if (visible) store.append({ ...(event as AgentMessage), type: 'text' })
            break
          case 'error':
            if (visible) {
              store.append({ ...(event as AgentMessage), type: 'error', ...errorMembers(event) })
              store.setState({ phase: 'idle' })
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
    const reader = streamReader(reply)
    const tally = newStreamTally()
    const finish = (): StreamEnd => {
      this.store.liveTexts.delete(taskId)
      void reader.cancel().catch(() => undefined)
      return { state: tally.subtype === 'error_max_turns' ? 'auto_continue' : 'done' }
    }

    for await (const event of readStreamEvents(reader)) {
      // Events already read when the run was stopped belong to a run that
      // is over: none is shown or stored after the stop.
      if (controller.signal.aborted) break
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
    const store = this.store
    const visible = store.isVisible(taskId)
    switch (event.type) {
      case 'session':
        if (visible && typeof event.sessionId === 'string') store.serverSessionId = event.sessionId
        return null
      case 'progress':
        return null
      case 'text_delta': {
        const messageId = textOf(event.messageId)
        const delta = textOf(event.delta)
        if (!messageId || delta === undefined) return null
        const live = store.liveTexts.get(taskId)
        const content = live?.messageId === messageId ? live.content + delta : delta
        store.liveTexts.set(taskId, { messageId, content })
        if (visible) store.updateMessages((messages) => withStreamedText(messages, messageId, content))
        return null
      }
      case 'text_final': {
        const content = textOf(event.content)
        const messageId = textOf(event.messageId)
        if (!content) return null
        store.liveTexts.delete(taskId)
        if (visible) store.updateMessages((messages) => withTextFinal(messages, content, messageId))
        tally.producedOutput = true
        await extractFilesFromText(taskId, content, this.deps.db)
        await logFailure('Failed to save final text message:', () =>
          this.deps.db.createMessage({ task_id: taskId, type: 'text', content }),
        )
        return null
      }
      case 'permission_request': {
        if (!event.permission || typeof event.permission !== 'object') return null
        if (visible) store.setState((state) => withPermissionRequest(state, event))
        return null
      }
      case 'done':
        return 'done-event'
      default:
        break
    }
    if (typeof event.type !== 'string') return null

    const message = messageOf(event)
    // Any other message closes the text that was arriving.
    store.liveTexts.delete(taskId)
    const delay = retryDelayFor(message, retry)
    if (delay !== null) {
      if (visible) store.updateMessages(closeStreaming)
      return { state: 'retry', delay }
    }
    if (visible) store.append(message)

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
        if (changesFiles(call.name)) store.setState((state) => ({ filesVersion: state.filesVersion + 1 }))
      }
      if (!isSkillLaunch(call?.name, message)) {
        const plan = planAfterResult(store.getSnapshot().plan, tally)
        if (plan && store.isVisible(taskId)) store.setState({ plan })
      }
    }
    await this.storeStreamMessage(taskId, message, tally)
    return null
  }

  private pauseForQuestion(toolUseId: string, questions: unknown[], controller: AbortController): void {
    this.store.setState({
      pendingQuestion: { id: `question_${this.deps.now()}`, toolUseId, questions: questions as never[] },
      isRunning: false,
    })
    controller.abort()
    if (this.store.controller === controller) this.store.controller = null
    this.transport.stop(this.store.serverSessionId)
  }

  private async storeStreamMessage(taskId: string, message: AgentMessage, tally: StreamTally): Promise<void> {
    countOutcome(tally, message)
    await logFailure('Failed to save message:', async () => {
      await this.deps.db.createMessage(rowOf(taskId, message))
      if (message.type === 'result' || message.type === 'error') {
        await this.deps.db.applyRunResultToTask(taskId, message.type, numberOf(message.cost), numberOf(message.duration), tally.subtype)
      }
    })
  }

  private async handleDone(taskId: string, controller: AbortController, tally: StreamTally, doneEvent: boolean): Promise<void> {
    if (!tally.sawOutcome && !controller.signal.aborted) {
      const result = impliedResult(tally)
      await this.storeStreamMessage(taskId, result, tally)
      if (this.store.isVisible(taskId) && result.subtype !== 'success') this.store.append(result)
    }
    if (!doneEvent) return
    setBackgroundTaskRunning(taskId, false)
    if (!this.store.isVisible(taskId)) return
    const status = tally.finalStatus
    this.store.setState((state) => afterDone(state, status))
  }
}
