import { fileExtension, MEDIA_EXTENSIONS } from '../lib/file-utils'
import { stat } from '../lib/native/fs'
import { homeDir } from '../lib/native/path'
import { callLocalServer } from './local-server'

// Types the in-app viewers know; only these (and folders) are handed to the
// system's program, so a file an agent wrote can never be launched as a
// program or script from a preview.
const SYSTEM_OPENABLE = new Set([
  'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico',
  'pdf', 'doc', 'docx', 'xls', 'xlsx', 'csv', 'ppt', 'pptx', 'odt', 'ods', 'odp', 'rtf',
  ...MEDIA_EXTENSIONS,
  'ttf', 'otf', 'woff', 'woff2',
  'txt', 'md', 'markdown', 'html', 'htm', 'json', 'xml', 'yaml', 'yml', 'toml', 'log',
  'css', 'scss', 'less', 'sql', 'c', 'h', 'cpp', 'hpp', 'java', 'go', 'rs', 'ts', 'tsx', 'js', 'jsx',
])

export const REFUSED_OPEN_MESSAGE = 'This file type cannot be opened with the system application from here.'

// Thrown, before the server is asked, for a path that is neither a folder
// nor a file of a known type.
export class RefusedOpenError extends Error {
  constructor() {
    super(REFUSED_OPEN_MESSAGE)
    this.name = 'RefusedOpenError'
  }
}

async function withHome(path: string): Promise<string> {
  if (path !== '~' && !path.startsWith('~/')) return path
  return (await homeDir()).replace(/[\\/]$/, '') + path.slice(1)
}

// A folder's name may hold a dot (".lumendesk"), so whatever is not a known
// type is asked after: only a folder passes.
async function mayOpenWithSystem(path: string): Promise<boolean> {
  const base = path.split(/[\\/]/).pop() ?? ''
  if (base.includes('.') && SYSTEM_OPENABLE.has(fileExtension(base))) return true
  try {
    return (await stat(await withHome(path))).isDirectory
  } catch {
    return false
  }
}

// Opens a folder, or a file of a known type, with the system's program for
// it; "~" at the start stands for the home folder. Fails with the server's
// reason.
export async function openPathWithSystem(path: string): Promise<void> {
  if (!(await mayOpenWithSystem(path))) throw new RefusedOpenError()
  await callLocalServer('/files/open', { json: { path, expandHome: true } }, 'Failed to open path')
}

// The previews' opener: true when the server reports the file opened; a
// refusal is also told in an alert.
export async function openFileWithSystem(path: string): Promise<boolean> {
  try {
    await openPathWithSystem(path)
    return true
  } catch (error) {
    console.error('[Preview] Failed to open file:', error instanceof Error ? error.message : error)
    if (error instanceof RefusedOpenError && typeof window !== 'undefined' && typeof window.alert === 'function') window.alert(REFUSED_OPEN_MESSAGE)
    return false
  }
}
