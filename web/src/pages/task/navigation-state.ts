import type { MessageAttachment } from '../../features/chat/agent'
import type { PromptDocumentEdit } from '../../services/prompt-documents'

// The text model picked on another page. The key is not carried: history
// entries may be written to disk by the web view, so the task page looks it
// up again from the account's catalogue.
export interface NavigationTextModel {
  provider: string
  providerName: string
  model: string
  baseUrl: string
}

// What a page hands to the task page when it navigates there.
export interface TaskNavigationState {
  prompt?: string
  draftPrompt?: string
  sessionId?: string
  taskIndex?: number
  attachments?: MessageAttachment[]
  genTextModel?: NavigationTextModel
  refreshSkillsRegistryOnComplete?: boolean
  newSkillSourceType?: string
  promptDocumentEdit?: PromptDocumentEdit
}

export function readNavigationState(state: unknown): TaskNavigationState {
  return state && typeof state === 'object' ? (state as TaskNavigationState) : {}
}
