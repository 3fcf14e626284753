import type { AgentMessage } from '../../agent/types'
import type { FileRecord } from '../../../../storage/database/records'
import type { Artifact, SidebarArtifact, SidebarArtifactType } from '../../../../lib/artifact'
import { mediaTypeOfExtension } from '../../../../lib/file-utils'

function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
}

function lastSegment(path: string): string {
  return path.split(/[\\/]/).pop() ?? path
}

function table(entries: Record<string, string[]>): Map<string, SidebarArtifactType> {
  const map = new Map<string, SidebarArtifactType>()
  for (const [type, extensions] of Object.entries(entries)) for (const extension of extensions) map.set(extension, type as SidebarArtifactType)
  return map
}

const COMMON = {
  html: ['html', 'htm'], jsx: ['jsx', 'tsx'], css: ['css', 'scss', 'less'], json: ['json'], markdown: ['md', 'markdown'], csv: ['csv'],
  pdf: ['pdf'], document: ['doc', 'docx'], spreadsheet: ['xls', 'xlsx'], presentation: ['ppt', 'pptx'],
}
const TABLE_A = table({
  ...COMMON,
  image: ['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'bmp'],
  code: ['js', 'ts', 'py', 'rs', 'go', 'java', 'c', 'cpp', 'h', 'hpp', 'rb', 'php', 'swift', 'kt', 'sh', 'bash', 'sql', 'yaml', 'yml', 'xml', 'toml'],
})
const TABLE_C = table({
  ...COMMON,
  image: ['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'bmp', 'ico'],
  font: ['ttf', 'otf', 'woff', 'woff2', 'eot'],
})
const TABLE_D = table({
  image: ['png', 'jpg', 'jpeg', 'gif', 'webp', 'svg', 'bmp', 'ico'], pdf: ['pdf'], document: ['doc', 'docx'],
  spreadsheet: ['xls', 'xlsx'], presentation: ['ppt', 'pptx'], markdown: ['md', 'markdown'], csv: ['csv'], json: ['json'],
})

export function artifactTypeByExtension(name: string): SidebarArtifactType {
  return TABLE_A.get(extensionOf(name)) ?? 'text'
}

export function treeFileType(name: string): SidebarArtifactType {
  // A name without a dot counts as its own extension.
  const extension = name.includes('.') ? extensionOf(name) : name.toLowerCase()
  if (extension === '') return 'text'
  return TABLE_C.get(extension) ?? mediaTypeOfExtension(extension) ?? 'code'
}

export function uploadType(name: string): SidebarArtifactType {
  const extension = extensionOf(name)
  return TABLE_D.get(extension) ?? mediaTypeOfExtension(extension) ?? 'text'
}

export function fileRowType(type: string): SidebarArtifactType {
  if (['presentation', 'spreadsheet', 'document', 'image', 'code'].includes(type)) return type as SidebarArtifactType
  return type === 'website' ? 'html' : 'text'
}

// ---------------------------------------------------------------- paths

export function resolveArtifactPath(path: string, workingDir?: string): string {
  if (path === '' || path.startsWith('/') || /^[a-zA-Z]:[\\/]/.test(path) || !workingDir) return path
  const base = workingDir.replace(/[\\/]+$/, '')
  return `${base}${workingDir.includes('\\') ? '\\' : '/'}${path}`
}

export function duplicateKey(path: string, workingDir?: string): string {
  let key = path.trim().replace(/^["'`]/, '').replace(/["'`]$/, '')
  key = resolveArtifactPath(key, workingDir).replaceAll('\\', '/').replace(/\/{2,}/g, '/').replace(/\/+$/, '')
  return key.replace(/^([A-Z]):/, (_, letter: string) => `${letter.toLowerCase()}:`)
}

export function artifactKey(artifact: Pick<Artifact, 'path' | 'name' | 'id'>): string {
  return (artifact.path?.toLowerCase() || artifact.name || artifact.id).replaceAll('\\', '/')
}

// ---------------------------------------------------------------- reviewable

const NOISE_FOLDERS = ['/skill-repo/', '/scripts/', '/references/', '/reference/', '/examples/', '/example/', '/assets/', '/node_modules/', '/.sandbox/', '/__tests__/']
const NOISE_WORDS = /(?<![A-Za-z0-9_])(extract[_-]?info|lawyer[_-]?input|input[_-]?schema|output[_-]?schema|manifest|debug|intermediate)(?![A-Za-z0-9_])/i
const NOISE_ENDINGS = ['.json', '.py', '.js', '.ts', '.sh']
const REVIEWABLE_EXTENSIONS = new Set(['doc', 'docx', 'pdf', 'md', 'markdown', 'xlsx', 'xls', 'pptx', 'ppt', 'png', 'jpg', 'jpeg', 'gif', 'webp', 'svg'])
const REVIEWABLE_TYPES = new Set(['pdf', 'document', 'spreadsheet', 'presentation', 'image'])

function isNoise(text: string): boolean {
  return NOISE_FOLDERS.some((folder) => text.includes(folder)) || NOISE_WORDS.test(text) || NOISE_ENDINGS.some((ending) => text.endsWith(ending))
}

export function isReviewableArtifact(artifact: Pick<SidebarArtifact, 'path' | 'name' | 'type'>): boolean {
  const path = (artifact.path ?? '').toLowerCase().replaceAll('\\', '/')
  const name = artifact.name.toLowerCase()
  if (path.includes('/attachments/')) return false
  if (isNoise(path) || isNoise(name)) return false
  const extension = extensionOf((path || name).split(/[?#]/)[0])
  return REVIEWABLE_EXTENSIONS.has(extension) || REVIEWABLE_TYPES.has(artifact.type)
}

export function filterReviewableArtifacts<A extends SidebarArtifact>(artifacts: A[]): A[] {
  const seen = new Set<string>()
  return artifacts.filter((artifact) => {
    if (!isReviewableArtifact(artifact)) return false
    const key = artifactKey(artifact)
    if (seen.has(key)) return false
    seen.add(key)
    return true
  })
}

// ---------------------------------------------------------------- derivation

function inputOf(message: AgentMessage): Record<string, unknown> {
  return message.input && typeof message.input === 'object' ? (message.input as Record<string, unknown>) : {}
}

const MENTION_EXTENSIONS = 'pptx|ppt|xlsx|xls|docx|doc|pdf|png|jpg|jpeg|gif|svg|webp|bmp|ico'
const MENTION_PATTERNS = [
  new RegExp(`"([^"]+\\.(?:${MENTION_EXTENSIONS}))"`, 'gi'),
  new RegExp(`'([^']+\\.(?:${MENTION_EXTENSIONS}))'`, 'gi'),
  new RegExp('`([^`]+\\.(?:' + MENTION_EXTENSIONS + '))`', 'gi'),
  new RegExp(`(?<![^\\s"'\`(])(/[^\\s"'\`]+\\.(?:${MENTION_EXTENSIONS}))(?![A-Za-z0-9])`, 'gi'),
  new RegExp(`(?<![^\\s"'\`(])(/[^\\s"'\`]*[\\u4e00-\\u9fff][^\\s"'\`]*\\.(?:${MENTION_EXTENSIONS}))(?![A-Za-z0-9])`, 'gi'),
]

// Every pattern above ends in one of these extensions: a text without any
// (nearly every text of a long task) is passed over after one scan.
const ANY_EXTENSION = new RegExp(`\\.(?:${MENTION_EXTENSIONS})`, 'i')

export function mentionedFiles(text: string): string[] {
  const found: string[] = []
  if (!ANY_EXTENSION.test(text)) return found
  for (const pattern of MENTION_PATTERNS) for (const match of text.matchAll(pattern)) found.push(match[1])
  return found
}

export function deriveArtifacts(messages: AgentMessage[], workingDir: string | undefined, rows: FileRecord[]): SidebarArtifact[] {
  const seen = new Set<string>()
  const artifacts: SidebarArtifact[] = []
  const add = (path: string, make: (resolved: string) => SidebarArtifact) => {
    const key = duplicateKey(path, workingDir)
    if (seen.has(key)) return
    seen.add(key)
    artifacts.push(make(resolveArtifactPath(path, workingDir)))
  }
  for (const message of messages) {
    if (message.type !== 'tool_use' || message.name !== 'Write') continue
    const input = inputOf(message)
    if (typeof input.file_path !== 'string') continue
    const filePath = input.file_path
    add(filePath, (path) => ({
      id: filePath,
      name: lastSegment(filePath),
      type: artifactTypeByExtension(filePath),
      content: typeof input.content === 'string' ? input.content : undefined,
      path,
    }))
  }
  for (const message of messages) {
    const text = message.type === 'tool_result' ? message.output : message.type === 'text' ? message.content : undefined
    if (typeof text !== 'string') continue
    for (const mention of mentionedFiles(text)) {
      add(mention, (path) => ({ id: mention, name: lastSegment(mention), type: artifactTypeByExtension(mention), path }))
    }
  }
  for (const row of rows) {
    if (!row.path || row.path.startsWith('search://')) continue
    add(row.path, (path) => ({ id: row.path, name: row.name, type: fileRowType(row.type), content: row.preview ?? undefined, path }))
  }
  return filterReviewableArtifacts(artifacts)
}

export function deriveWrittenFiles(messages: AgentMessage[]): SidebarArtifact[] {
  const seen = new Set<string>()
  const written: SidebarArtifact[] = []
  for (const message of messages) {
    if (message.type !== 'tool_use' || message.name !== 'Write') continue
    const input = inputOf(message)
    if (typeof input.file_path !== 'string' || seen.has(input.file_path)) continue
    seen.add(input.file_path)
    written.push({
      id: input.file_path,
      path: input.file_path,
      name: input.file_path.split('/').pop() ?? input.file_path,
      type: treeFileType(input.file_path.split('/').pop() ?? input.file_path),
      content: typeof input.content === 'string' ? input.content : undefined,
    })
  }
  return written
}

function isAddress(data: string): boolean {
  return /^(data:|https?:|blob:)/i.test(data)
}

export function deriveUploadedArtifacts(messages: AgentMessage[]): SidebarArtifact[] {
  const seen = new Set<string>()
  const uploads: SidebarArtifact[] = []
  for (const message of messages) {
    if (message.type !== 'user') continue
    for (const attachment of message.attachments ?? []) {
      const location = attachment.path || (attachment.data && !isAddress(attachment.data) ? attachment.data : '')
      if (!location && !attachment.data) continue
      const artifact: SidebarArtifact = {
        id: location || attachment.id,
        name: attachment.name,
        type: attachment.type === 'image' ? 'image' : uploadType(location || attachment.name),
        content: attachment.type === 'image' ? attachment.data : undefined,
        path: location || undefined,
      }
      const key = artifactKey(artifact)
      if (seen.has(key)) continue
      seen.add(key)
      uploads.push(artifact)
    }
  }
  return uploads
}

export interface McpToolUse {
  id: string
  name: string
  displayName: string
  input: unknown
  output?: string
  isError?: boolean
}

export function mcpDisplayName(name: string): string {
  const [, server, ...rest] = name.split('__')
  const tool = rest.join('__')
  return tool || server || 'unknown'
}

export function deriveMcpTools(messages: AgentMessage[]): McpToolUse[] {
  const results = new Map<string, AgentMessage>()
  for (const message of messages) if (message.type === 'tool_result' && message.toolUseId) results.set(message.toolUseId, message)
  const tools: McpToolUse[] = []
  messages.forEach((message, position) => {
    if (message.type !== 'tool_use' || !message.name?.startsWith('mcp__')) return
    const result = message.id ? results.get(message.id) : undefined
    tools.push({
      id: message.id ?? `tool-${position}`,
      name: message.name,
      displayName: mcpDisplayName(message.name),
      input: message.input,
      output: result?.output,
      isError: result?.isError,
    })
  })
  return tools
}

export function usedSkillNames(messages: AgentMessage[]): Set<string> {
  const names = new Set<string>()
  for (const message of messages) {
    if (message.type !== 'tool_use' || message.name !== 'Skill') continue
    const skill = inputOf(message).skill
    if (typeof skill === 'string' && skill) names.add(skill)
  }
  return names
}
