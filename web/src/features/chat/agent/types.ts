import type { BackgroundTask } from '../../../services/background-tasks'
import type { TaskRecord } from '../../../storage/database'

// The agent session's shared vocabulary: what a run stream delivers, what the
// message list holds, and the shape of `useAgent`. Pages draw these; keep the
// names stable.

// ------------------------------------------------------------ attachments

// What the chat input hands over and a user message carries. `data` is a
// data URL or empty; restored messages carry `isLoading` while it loads.
export interface MessageAttachment {
  id: string
  type: 'image' | 'file'
  name: string
  data: string
  path?: string
  mimeType: string
  isLoading?: boolean
}

// A stored attachment (JSON list in a message row's `attachments`): `path` is
// the copy in the session folder, or the data URL when copying failed.
export interface AttachmentRef {
  id: string
  type: 'image' | 'file'
  name: string
  path: string
  mimeType: string
  // The upload the copy was made from, removed with the task.
  upload?: string
}

// ------------------------------------------------------------ stream records

// The server's structured error. Only a value with text `code`, `category`
// and `userMessageKey` and a boolean `retryable` counts as one.
export interface AgentError {
  code: string
  category: string
  retryable: boolean
  userMessageKey: string
}

export type PlanStepStatus = 'pending' | 'in_progress' | 'completed' | 'failed' | 'cancelled'

export interface PlanStep {
  id: string
  description: string
  // Missing counts as "pending".
  status?: PlanStepStatus
}

export interface Plan {
  id: string
  goal: string
  steps: PlanStep[]
  notes?: string
}

// One entry of an AskUserQuestion call's `questions` list.
export interface AgentQuestionOption {
  label: string
  description?: string
}

export interface AgentQuestion {
  question: string
  header?: string
  multiSelect?: boolean
  options?: AgentQuestionOption[]
  [member: string]: unknown
}

export interface PendingQuestion {
  // "question_" + the time in milliseconds.
  id: string
  toolUseId: string
  questions: AgentQuestion[]
}

// A permission request as the stream sent it, kept whole.
export type AgentPermission = Record<string, unknown> & { id?: string }

// ------------------------------------------------------------ messages

export type KnownMessageType =
  | 'user'
  | 'text'
  | 'tool_use'
  | 'tool_result'
  | 'result'
  | 'error'
  | 'plan'
  | 'permission_request'

// One element of the in-memory message list. Which members are set depends
// on `type`:
// - user: content, attachments (absent when none)
// - text: content; text built from stream pieces also messageId and
//   isStreaming (true while pieces still arrive); stopped (true when the
//   user stopped the run while it arrived, or it ends a stopped task)
// - tool_use: id, name, input; tool_result: toolUseId, output, isError
// - result: subtype and content (both the effective subtype), cost, duration
// - error: message (the display text), error (when the server sent one)
// - plan: plan; permission_request: permission
// Any other stream event type may appear too; a message taken from a stream
// keeps the event's other members as they came.
export interface AgentMessage {
  type: KnownMessageType | (string & {})
  content?: string
  attachments?: MessageAttachment[]
  messageId?: string
  isStreaming?: boolean
  stopped?: boolean
  // A text of this many characters whose `content` is only its first lines
  // yet (a long answer's first screen, drawn while its rows are read whole).
  fullLength?: number
  id?: string
  name?: string
  input?: unknown
  toolUseId?: string
  output?: string
  isError?: boolean
  subtype?: string
  cost?: number
  duration?: number
  message?: string
  error?: AgentError
  plan?: Plan
  permission?: AgentPermission
  [member: string]: unknown
}

// "planning": a first run is being prepared or planned; "awaiting_approval":
// a plan waits for the user; "executing": a plan or a direct run executes.
export type AgentPhase = 'idle' | 'planning' | 'awaiting_approval' | 'executing'

// ------------------------------------------------------------ run configuration

export interface ModelConfig {
  apiKey: string
  baseUrl: string
  model: string
}

export interface SandboxConfig {
  enabled: true
  provider: string
  apiEndpoint: string
}

export interface SkillsConfig {
  enabled: true
  userDirEnabled: boolean
  appDirEnabled: boolean
  skillsPath?: string
}

export interface McpConfig {
  enabled: true
  userDirEnabled: boolean
  appDirEnabled: boolean
  mcpConfigPath?: string
}

export interface GenTextConfig {
  provider: string
  model: string
  apiKey: string
  baseUrl: string
}

export type GenImageConfig = GenTextConfig

// A chosen text model without its key: pages keep and pass this (it may sit
// in navigation state or history); the key is looked up when a request goes
// out. `providerId` is informational; the account's catalogue decides.
export interface ModelSelection {
  model: string
  providerId?: string
}

// The database session a task belongs to.
export interface TaskSessionInfo {
  sessionId: string
  taskIndex: number
}

// ------------------------------------------------------------ the hook

export interface AgentSessionState {
  messages: AgentMessage[]
  isRunning: boolean
  taskId: string | null
  // The prompt of the task's first run.
  initialPrompt: string
  pendingPermission: AgentPermission | null
  pendingQuestion: PendingQuestion | null
  phase: AgentPhase
  plan: Plan | null
  // The task's database session.
  sessionId: string | null
  taskIndex: number
  sessionFolder: string | null
  // Raised whenever files of the task may have changed.
  filesVersion: number
  // The first screen of a long task is shown and the rest of its stored
  // messages are still being read: what needs the whole history waits.
  historyPending: boolean
}

export interface UseAgentResult extends AgentSessionState {
  // Same as sessionFolder.
  taskFolder: string | null
  backgroundTasks: BackgroundTask[]
  runningBackgroundTaskCount: number
  // A task's first run: a planning run, or a direct run when attachments
  // come with it. A ModelSelection is resolved (key included) at send time;
  // a full GenTextConfig is used unchanged. Resolves with the task id.
  runAgent(
    prompt: string,
    taskId?: string,
    session?: TaskSessionInfo,
    attachments?: MessageAttachment[],
    genText?: ModelSelection | GenTextConfig,
  ): Promise<string>
  approvePlan(): Promise<void>
  rejectPlan(): Promise<void>
  continueConversation(prompt: string, attachments?: MessageAttachment[], selection?: ModelSelection): Promise<void>
  // `answers` maps a question's text to the answer text.
  respondToQuestion(questionId: string, answers: Record<string, string>): Promise<void>
  respondToPermission(permissionId: string, approved: boolean): Promise<void>
  stopAgent(): Promise<void>
  clearMessages(): void
  loadTask(taskId: string): Promise<TaskRecord | null>
  // Resolves once the whole history is in; `onShown` is called as its first
  // screen is put in place, in the same turn.
  loadMessages(taskId: string, onShown?: () => void): Promise<void>
  setSessionInfo(sessionId: string, taskIndex: number): void
}
