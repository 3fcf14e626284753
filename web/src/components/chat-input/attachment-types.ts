// What the chat input hands to its page and what a message carries.
export interface MessageAttachment {
  id: string
  type: 'image' | 'file'
  name: string
  // A data URL of the content, or empty when the file was saved to disk.
  data: string
  path?: string
  mimeType: string
  // Only on restored messages while their data is still being read.
  isLoading?: boolean
}

// The stored form of an attachment in a message row's `attachments` list.
export interface AttachmentRef {
  id: string
  type: 'image' | 'file'
  name: string
  // The copy in the session folder, or the data URL when copying failed.
  path: string
  mimeType: string
}

// An attachment while it sits in the input.
export interface PendingAttachment {
  id: string
  file: File
  type: 'image' | 'file'
  preview: string
  path?: string
}

export interface ModelOption {
  providerId: string
  providerName: string
  modelName: string
  apiKey: string
  baseUrl: string
}
