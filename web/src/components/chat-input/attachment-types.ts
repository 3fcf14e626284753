import type { MessageAttachment } from '../../services/agent'

export type { AttachmentRef, MessageAttachment } from '../../services/agent'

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
