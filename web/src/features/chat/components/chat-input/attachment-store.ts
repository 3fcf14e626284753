import { base64ToBytes, bytesToBase64 } from '../../../../lib/base64'
import { isDesktopShell } from '../../../../lib/native/bridge'
import { copyFile, exists, mkdir, readFile, writeFile, writePickedFile } from '../../../../lib/native/fs'
import { isInside, uploadsFolder, UPLOAD_FILE_MODE, UPLOADS_FOLDER_MODE } from '../../../../storage/uploads'
import type { AttachmentRef, MessageAttachment } from './attachment-types'
import { attachmentMimeType } from './mime-types'
import { randomBase36 } from './random-text'

export const LOAD_CONCURRENCY = 3
const ONE_STEP_LIMIT = 100 * 1024
const SLICE_SIZE = 64 * 1024

const stamp = () => `${Date.now()}-${randomBase36(6)}`

// The extension from the last "." on, when that "." is not the first
// character; empty otherwise.
export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot > 0 ? name.slice(dot) : ''
}

// An attachment's name as a file name in the attachments folder, or empty
// when nothing usable is left. Separators become "_"; names that would
// step out of the folder or that hold control characters or ":" are
// refused.
export function sanitizeAttachmentName(name: string): string {
  const cleaned = name.replace(/[/\\]+/g, '_').trim()
  if (cleaned === '.' || cleaned === '..') return ''
  // eslint-disable-next-line no-control-regex
  if (/[\u0000-\u001f\u007f:]/.test(cleaned)) return ''
  return cleaned
}

function safeExtension(name: string): string {
  const extension = fileExtension(name.replace(/[/\\]+/g, '_').trim())
  return /^\.[A-Za-z0-9_-]{1,16}$/.test(extension) ? extension : ''
}

// The name under which the next copy is written: the sanitised name, a
// generated one when that is empty, and a stamped one when the file exists.
export async function attachmentFileName(folder: string, name: string, fileExists: (path: string) => Promise<boolean>): Promise<string> {
  const cleaned = sanitizeAttachmentName(name)
  const base = cleaned || `${stamp()}${safeExtension(name)}`
  if (!(await fileExists(`${folder}/${base}`))) return base
  const extension = fileExtension(base)
  const stem = extension ? base.slice(0, -extension.length) : base
  return `${stem}-${stamp()}${extension}`
}

function dataPart(data: string): string {
  const comma = data.indexOf(',')
  return comma >= 0 ? data.slice(comma + 1) : data
}

async function uploadOf(attachment: MessageAttachment): Promise<string | undefined> {
  if (!attachment.path) return undefined
  return isInside(await uploadsFolder(), attachment.path) ? attachment.path : undefined
}

async function copyAttachment(folder: string, attachment: MessageAttachment): Promise<string> {
  if (attachment.path && isInside(folder, attachment.path)) return attachment.path
  if (!attachment.path && !attachment.data) throw new Error('Attachment has neither path nor data')
  const target = `${folder}/${await attachmentFileName(folder, attachment.name, exists)}`
  if (!isInside(folder, target)) throw new Error(`Attachment path leaves the attachments folder: ${target}`)
  // A stored file is copied by the host, path to path.
  if (attachment.path) await copyFile(attachment.path, target)
  else await writeFile(target, base64ToBytes(dataPart(attachment.data)))
  return target
}

// Copies a message's attachments into the task's session folder.
async function copyAttachments(sessionFolder: string, attachments: readonly MessageAttachment[]): Promise<AttachmentRef[]> {
  const refs: AttachmentRef[] = []
  const folder = `${sessionFolder.replace(/\/+$/, '')}/attachments`
  const desktop = isDesktopShell()
  if (desktop) await mkdir(folder, { recursive: true }).catch(() => undefined)
  for (const attachment of attachments) {
    const ref = { id: attachment.id, type: attachment.type, name: attachment.name, mimeType: attachment.mimeType }
    if (!desktop) {
      refs.push({ ...ref, path: attachment.path || attachment.data })
      continue
    }
    try {
      const path = await copyAttachment(folder, attachment)
      const upload = await uploadOf(attachment)
      refs.push(upload ? { ...ref, path, upload } : { ...ref, path })
    } catch (error) {
      console.error('[Attachments] Failed to save attachment:', error)
      refs.push({ ...ref, path: attachment.data })
    }
  }
  return refs
}

// Copies begun when a message is sent, before the task page that stores the
// message has opened: the copy of a large file need not wait for that page
// to mount and create its task. The page's save of the same attachments
// into the same folder takes the begun copy (once) instead of copying again.
const begunSaves = new Map<string, Promise<AttachmentRef[]>>()

function saveKey(sessionFolder: string, attachments: readonly MessageAttachment[]): string {
  return JSON.stringify([sessionFolder.replace(/\/+$/, ''), ...attachments.map((attachment) => [attachment.id, attachment.name, attachment.path ?? ''])])
}

export function beginSavingAttachments(sessionFolder: string, attachments: readonly MessageAttachment[]): void {
  const key = saveKey(sessionFolder, attachments)
  if (begunSaves.has(key)) return
  const saving = copyAttachments(sessionFolder, attachments)
  // Awaited by the save that takes it; never left as an unhandled rejection.
  saving.catch(() => undefined)
  begunSaves.set(key, saving)
}

export function saveAttachments(sessionFolder: string, attachments: readonly MessageAttachment[]): Promise<AttachmentRef[]> {
  const key = saveKey(sessionFolder, attachments)
  const begun = begunSaves.get(key)
  if (!begun) return copyAttachments(sessionFolder, attachments)
  begunSaves.delete(key)
  return begun
}

const nextTask = () => new Promise<void>((resolve) => setTimeout(resolve, 0))

// Larger files are turned into text slice by slice, giving the event loop a
// turn in between; the base64 is taken once over the whole, so the slice
// size need not be a multiple of three.
export async function bytesToDataUrl(bytes: Uint8Array, mimeType: string): Promise<string> {
  if (bytes.length < ONE_STEP_LIMIT) return `data:${mimeType};base64,${bytesToBase64(bytes)}`
  let binary = ''
  for (let offset = 0; offset < bytes.length; offset += SLICE_SIZE) {
    const slice = bytes.subarray(offset, offset + SLICE_SIZE)
    for (let start = 0; start < slice.length; start += 0x8000) binary += String.fromCharCode(...slice.subarray(start, start + 0x8000))
    await nextTask()
  }
  return `data:${mimeType};base64,${btoa(binary)}`
}

async function loadOne(ref: AttachmentRef): Promise<MessageAttachment> {
  const attachment = { id: ref.id, type: ref.type, name: ref.name, mimeType: ref.mimeType, path: ref.path }
  if (ref.path.startsWith('data:') || !isDesktopShell()) return { ...attachment, data: ref.path }
  // Only pictures show their contents; a stored file stays on the disk.
  if (ref.type !== 'image') return { ...attachment, data: ref.path }
  try {
    const bytes = await readFile(ref.path)
    return { ...attachment, data: await bytesToDataUrl(bytes, ref.mimeType || attachmentMimeType(ref.path)) }
  } catch (error) {
    console.error('[Attachments] Failed to load attachment:', error)
    return { ...attachment, data: ref.path }
  }
}

export async function loadAttachments(refs: readonly AttachmentRef[], limit = LOAD_CONCURRENCY): Promise<MessageAttachment[]> {
  const results: MessageAttachment[] = new Array(refs.length)
  let next = 0
  const worker = async () => {
    while (next < refs.length) {
      const index = next++
      results[index] = await loadOne(refs[index])
    }
  }
  await Promise.all(Array.from({ length: Math.min(Math.max(1, limit), refs.length) }, worker))
  return results
}

export function uploadFileName(originalName: string): string {
  const dot = originalName.lastIndexOf('.')
  const extension = (dot >= 0 ? originalName.slice(dot + 1) : originalName) || 'bin'
  // eslint-disable-next-line no-control-regex
  const safe = /[/\\\u0000-\u001f\u007f:]/.test(extension) ? 'bin' : extension
  return `${Date.now()}-${randomBase36(6)}.${safe}`
}

// Writes a picked file into the uploads folder: copied by the host when it
// came through the file chooser, else its bytes.
export async function saveUploadToTemp(file: File): Promise<string> {
  const folder = await uploadsFolder()
  if (!(await exists(folder))) await mkdir(folder, { recursive: true, mode: UPLOADS_FOLDER_MODE })
  const path = `${folder}/${uploadFileName(file.name)}`
  await writePickedFile(path, file, { mode: UPLOAD_FILE_MODE })
  return path
}
