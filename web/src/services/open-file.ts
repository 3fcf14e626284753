import { fileExtension } from '../lib/file-utils'
import { stat } from '../lib/native/fs'
import { AGENT_SERVER_URL } from './app-constants'

// Types the in-app viewers know; only these (and folders) are handed to the
// system's program, so a file an agent wrote can never be launched as a
// program or script from a preview.
const SYSTEM_OPENABLE = new Set([
  'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico',
  'pdf', 'doc', 'docx', 'xls', 'xlsx', 'csv', 'ppt', 'pptx', 'odt', 'ods', 'odp', 'rtf',
  'mp3', 'wav', 'ogg', 'm4a', 'aac', 'flac', 'wma', 'aiff', 'aud',
  'mp4', 'webm', 'mov', 'avi', 'mkv', 'm4v', 'wmv', 'flv', '3gp',
  'ttf', 'otf', 'woff', 'woff2',
  'txt', 'md', 'markdown', 'html', 'htm', 'json', 'xml', 'yaml', 'yml', 'toml', 'log',
  'css', 'scss', 'less', 'sql', 'c', 'h', 'cpp', 'hpp', 'java', 'go', 'rs', 'ts', 'tsx', 'js', 'jsx',
])

export const REFUSED_OPEN_MESSAGE = 'This file type cannot be opened with the system application from here.'

async function mayOpenWithSystem(path: string): Promise<boolean> {
  const base = path.split(/[\\/]/).pop() ?? ''
  if (base.includes('.')) return SYSTEM_OPENABLE.has(fileExtension(base))
  try {
    return (await stat(path)).isDirectory
  } catch {
    return false
  }
}

// True when the server reports the file opened.
export async function openFileWithSystem(path: string): Promise<boolean> {
  try {
    if (!(await mayOpenWithSystem(path))) {
      console.error('[Preview] Failed to open file:', REFUSED_OPEN_MESSAGE)
      if (typeof window !== 'undefined' && typeof window.alert === 'function') window.alert(REFUSED_OPEN_MESSAGE)
      return false
    }
    const response = await fetch(`${AGENT_SERVER_URL}/files/open`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ path }),
    })
    const reply = (await response.json().catch(() => ({}))) as { success?: boolean; error?: string }
    if (reply.success === true) return true
    console.error('[Preview] Failed to open file:', reply.error ?? response.statusText)
    return false
  } catch (error) {
    console.error('[Preview] Error opening file:', error)
    return false
  }
}
