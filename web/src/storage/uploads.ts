// The uploads folder: files picked in the chat input wait there until they
// are sent, and the messages that carried them name them. Clearing tasks and
// conversations and the start-up clean-up remove what no message needs.
import { isDesktopShell } from '../lib/native/bridge'
import { exists, readDir, remove, stat } from '../lib/native/fs'
import { getDataRoot } from '../services/paths'
import { listTaskMessages, listTasks } from './database'

export const UPLOADS_FOLDER_NAME = 'uploads'
// The uploads folder and its files are the user's alone.
export const UPLOADS_FOLDER_MODE = 0o700
export const UPLOAD_FILE_MODE = 0o600

// Whether `path` names something below `folder`, with no step out of it.
export function isInside(folder: string, path: string): boolean {
  if (!path.startsWith(`${folder}/`)) return false
  return !path.slice(folder.length + 1).split(/[/\\]/).some((part) => part === '..' || part === '.' || part === '')
}

// The folder that picked files are written to, private to the user, in
// the data folder (where the local API server reads them too).
export async function uploadsFolder(): Promise<string> {
  return `${(await getDataRoot()).replace(/\/+$/, '')}/${UPLOADS_FOLDER_NAME}`
}

function storedUploads(attachments: string | null | undefined, folder: string): string[] {
  if (!attachments) return []
  try {
    const refs: unknown = JSON.parse(attachments)
    if (!Array.isArray(refs)) return []
    return refs
      .map((ref) => (ref && typeof ref === 'object' ? (ref as { upload?: unknown }).upload : undefined))
      .filter((upload): upload is string => typeof upload === 'string' && isInside(folder, upload))
  } catch {
    return []
  }
}

async function removeQuietly(path: string): Promise<void> {
  try {
    await remove(path)
  } catch (error) {
    console.warn('[Attachments] Failed to remove upload:', path, error)
  }
}

// Removes the uploads of a task's messages; called before the task and
// its messages are deleted.
export async function removeTaskUploads(taskId: string): Promise<void> {
  if (!isDesktopShell()) return
  try {
    const folder = await uploadsFolder()
    const uploads = new Set<string>()
    for (const message of await listTaskMessages(taskId)) for (const upload of storedUploads(message.attachments, folder)) uploads.add(upload)
    for (const upload of uploads) await removeQuietly(upload)
  } catch (error) {
    console.warn('[Attachments] Failed to remove the uploads of a task:', error)
  }
}

// Removes the whole uploads folder (all conversations cleared).
export async function removeAllUploads(): Promise<void> {
  if (!isDesktopShell()) return
  try {
    const folder = await uploadsFolder()
    if (await exists(folder)) await remove(folder, { recursive: true })
  } catch (error) {
    console.warn('[Attachments] Failed to remove the uploads folder:', error)
  }
}

// At start: every upload that no stored message refers to and that was
// written before `startedAt` (milliseconds) is left over from an earlier
// run (picked but never sent, or of a task deleted since) and goes.
export async function removeStaleUploads(startedAt = Date.now()): Promise<void> {
  if (!isDesktopShell()) return
  try {
    const folder = await uploadsFolder()
    if (!(await exists(folder))) return
    const kept = new Set<string>()
    for (const task of await listTasks()) {
      for (const message of await listTaskMessages(task.id)) for (const upload of storedUploads(message.attachments, folder)) kept.add(upload)
    }
    for (const entry of await readDir(folder)) {
      const path = `${folder}/${entry.name}`
      if (!entry.isFile || kept.has(path)) continue
      const info = await stat(path)
      if (info.mtime < startedAt) await removeQuietly(path)
    }
  } catch (error) {
    console.warn('[Attachments] Failed to remove stale uploads:', error)
  }
}
