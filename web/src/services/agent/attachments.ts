import type { AttachmentRef, MessageAttachment } from './types'

// Where a user message's attachments are kept. This form copies nothing: the
// attachment's own path, else its data, stands as the stored path (what a
// plain browser can do). The chat input's attachment storage replaces it
// with the copy into the session folder.
export async function saveAttachments(_sessionFolder: string, attachments: MessageAttachment[]): Promise<AttachmentRef[]> {
  return attachments.map((attachment) => ({
    id: attachment.id,
    type: attachment.type,
    name: attachment.name,
    path: attachment.path || attachment.data,
    mimeType: attachment.mimeType,
  }))
}
