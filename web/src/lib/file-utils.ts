import { AGENT_SERVER_URL } from '../services/app-constants'
import { stat } from './native/fs'
import type { Artifact } from './artifact'

export const PREVIEW_SIZE_LIMIT = 50 * 1024 * 1024

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`
  return `${(bytes / 1024 ** 3).toFixed(1)} GB`
}

export function fileExtension(name: string): string {
  const dot = name.lastIndexOf('.')
  return (dot < 0 ? name : name.slice(dot + 1)).toLowerCase()
}

export function isRemoteUrl(path: string): boolean {
  return ['http://', 'https://', '//', 'blob:', 'data:'].some((prefix) => path.startsWith(prefix))
}

export function nameWithoutExtension(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot > 0 ? name.slice(0, dot) : name
}

function platformName(): string {
  return typeof navigator === 'undefined' ? '' : navigator.platform
}

export function toWindowsPath(path: string, platform: string = platformName()): string {
  if (!platform.startsWith('Win')) return path
  const match = /^\/([a-zA-Z])(\/.*)?$/.exec(path)
  if (!match) return path
  const rest = (match[2] ?? '').slice(1).replaceAll('/', '\\')
  return `${match[1].toUpperCase()}:\\${rest}`
}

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

const LANGUAGES: Record<string, string> = {
  py: 'python', rb: 'ruby', go: 'go', java: 'java', css: 'css', scss: 'scss', less: 'less',
  json: 'json', xml: 'xml', sql: 'sql', toml: 'toml', cpp: 'cpp', hpp: 'cpp', c: 'c', h: 'c',
  html: 'html', htm: 'html', yaml: 'yaml', yml: 'yaml', md: 'markdown', sh: 'bash', bash: 'bash',
  zsh: 'bash', js: 'javascript', jsx: 'jsx', ts: 'typescript', tsx: 'tsx', rs: 'rust',
}

export function languageForFile(artifact: Pick<Artifact, 'name'>): string {
  return LANGUAGES[fileExtension(artifact.name)] ?? 'plaintext'
}

const IMAGE_MIME: Record<string, string> = {
  png: 'image/png', jpg: 'image/jpeg', jpeg: 'image/jpeg', gif: 'image/gif', webp: 'image/webp',
  svg: 'image/svg+xml', bmp: 'image/bmp', ico: 'image/x-icon',
}
const AUDIO_MIME: Record<string, string> = {
  mp3: 'audio/mpeg', wav: 'audio/wav', ogg: 'audio/ogg', m4a: 'audio/mp4', aac: 'audio/aac',
  flac: 'audio/flac', wma: 'audio/x-ms-wma', aiff: 'audio/aiff', aud: 'audio/basic',
}
const VIDEO_MIME: Record<string, string> = {
  mp4: 'video/mp4', webm: 'video/webm', ogg: 'video/ogg', mov: 'video/quicktime', avi: 'video/x-msvideo',
  mkv: 'video/x-matroska', m4v: 'video/x-m4v', wmv: 'video/x-ms-wmv', flv: 'video/x-flv', '3gp': 'video/3gpp',
}

export function imageMimeType(name: string): string {
  return IMAGE_MIME[fileExtension(name)] ?? 'image/png'
}
export function audioMimeType(name: string): string {
  return AUDIO_MIME[fileExtension(name)] ?? 'audio/mpeg'
}
export function videoMimeType(name: string): string {
  return VIDEO_MIME[fileExtension(name)] ?? 'video/mp4'
}
