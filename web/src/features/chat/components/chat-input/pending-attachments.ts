import { isDesktopShell } from '../../../../lib/native/bridge'
import type { MessageAttachment, PendingAttachment } from './attachment-types'
import { saveUploadToTemp } from './attachment-store'
import { isImageFile } from './mime-types'
import { randomBase36 } from './random-text'

export function newAttachmentId(): string {
  return `attachment_${Date.now()}_${randomBase36(7)}`
}

export function readAsDataUrl(file: Blob): Promise<string> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(String(reader.result ?? ''))
    reader.onerror = () => reject(reader.error ?? new Error('Failed to read file'))
    reader.readAsDataURL(file)
  })
}

async function preview(file: File): Promise<string> {
  try {
    return await readAsDataUrl(file)
  } catch (error) {
    console.error('[ChatInput] Failed to read attachment preview:', error)
    return ''
  }
}

// A picked, pasted or knowledge file as an attachment of the input.
export async function toPendingAttachment(file: File, pasted = false): Promise<PendingAttachment> {
  const id = newAttachmentId()
  if (pasted || isImageFile(file)) return { id, file, type: 'image', preview: await preview(file) }
  if (isDesktopShell()) {
    try {
      return { id, file, type: 'file', preview: '', path: await saveUploadToTemp(file) }
    } catch (error) {
      console.error('[ChatInput] Failed to save upload:', error)
    }
  }
  return { id, file, type: 'file', preview: await preview(file) }
}

// What is sent: images need their preview, files a path or a preview.
export function toMessageAttachments(pending: readonly PendingAttachment[]): MessageAttachment[] | undefined {
  const list: MessageAttachment[] = []
  for (const item of pending) {
    if ((item.type === 'image' && !item.preview) || (item.type === 'file' && !item.path && !item.preview)) {
      console.warn('[ChatInput] Attachment left out, it has no content:', item.file.name)
      continue
    }
    list.push({
      id: item.id,
      type: item.type,
      name: item.file.name,
      data: item.preview,
      ...(item.path ? { path: item.path } : {}),
      mimeType: item.file.type || (item.type === 'image' ? 'image/png' : ''),
    })
  }
  return list.length ? list : undefined
}
