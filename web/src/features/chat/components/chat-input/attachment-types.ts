// The attachment shapes come from the agent session's vocabulary module
// itself, not from its index: the session stores attachments through this
// folder's attachment store, and the index leads back to the session.
import type { MessageAttachment } from '../../agent/types'

export type { AttachmentRef, MessageAttachment } from '../../agent/types'

// An attachment while it sits in the input.
export interface PendingAttachment {
  id: string
  file: File
  type: MessageAttachment['type']
  preview: string
  path?: string
  // Still being stored (shown once that takes longer than a moment).
  saving?: boolean
}

export interface ModelOption {
  providerId: string
  providerName: string
  modelName: string
  apiKey: string
  baseUrl: string
}
