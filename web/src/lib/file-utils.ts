import type { Artifact } from './artifact'

export const PREVIEW_SIZE_LIMIT = 50 * 1024 * 1024

export function formatFileSize(bytes: number): string {
  if (bytes < 1024) return `${bytes} B`
  if (bytes < 1024 ** 2) return `${(bytes / 1024).toFixed(1)} KB`
  if (bytes < 1024 ** 3) return `${(bytes / 1024 ** 2).toFixed(1)} MB`
  return `${(bytes / 1024 ** 3).toFixed(1)} GB`
}

// The knowledge base's sizes: two decimals at most, no trailing zeros.
export function formatKnowledgeSize(bytes: number): string {
  if (!bytes) return '0 B'
  const units = ['B', 'KB', 'MB', 'GB']
  const exponent = Math.min(units.length - 1, Math.floor(Math.log(bytes) / Math.log(1024)))
  return `${Math.round((bytes / 1024 ** exponent) * 100) / 100} ${units[exponent]}`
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
// The sound and video extensions are the one table by which every list of
// files (written, uploaded or in a folder) sends a file to the media viewers.
const AUDIO_MIME: Record<string, string> = {
  mp3: 'audio/mpeg', wav: 'audio/wav', ogg: 'audio/ogg', m4a: 'audio/mp4', aac: 'audio/aac',
  flac: 'audio/flac', wma: 'audio/x-ms-wma', aiff: 'audio/aiff', aud: 'audio/basic', opus: 'audio/ogg',
  mid: 'audio/midi', midi: 'audio/midi',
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

// The media viewer of a lower-case extension, if any; ogg, which holds
// either, is taken for sound.
export function mediaTypeOfExtension(extension: string): 'audio' | 'video' | undefined {
  if (Object.hasOwn(AUDIO_MIME, extension)) return 'audio'
  if (Object.hasOwn(VIDEO_MIME, extension)) return 'video'
  return undefined
}

export const MEDIA_EXTENSIONS: readonly string[] = [...Object.keys(AUDIO_MIME), ...Object.keys(VIDEO_MIME).filter((extension) => !Object.hasOwn(AUDIO_MIME, extension))]
