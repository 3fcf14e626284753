import { createFileRecord, type NewFileRecord } from '../../../storage/database'
import { fileNameOf } from '../../../services/paths'

// Rows of the task's `files` table for every file, page and search that the
// agent's text or finished tool calls point to. Nothing is read from disk.
// Within one call a path is recorded once; every call starts afresh.

export interface FileRecordStore {
  createFileRecord(input: NewFileRecord): Promise<unknown>
}

const defaultStore: FileRecordStore = { createFileRecord }

const KINDS: Record<string, string> = {}
for (const [kind, extensions] of Object.entries({
  code: 'js jsx ts tsx py go rs java c cpp h hpp cs rb php swift kt scala sh bash zsh ps1 sql',
  image: 'jpg jpeg png gif bmp webp svg ico',
  presentation: 'ppt pptx key odp',
  spreadsheet: 'xls xlsx numbers ods',
  document: 'md pdf doc docx txt rtf odt',
  website: 'html htm',
})) {
  for (const extension of extensions.split(' ')) KINDS[extension] = kind
}

export function fileKindOf(path: string): string {
  const extension = path.slice(path.lastIndexOf('.') + 1).toLowerCase()
  return KINDS[extension] ?? 'text'
}

const FOUR = '(?:pptx|xlsx|docx|pdf)'
const SEVEN = '(?:pptx|xlsx|docx|pdf|png|jpg|html)'
const PLAIN = '[^\\s"\'`]'
const CJK = '[\\u4e00-\\u9fff]'

interface PathPattern {
  pattern: RegExp
  // The capture group holding the path; 0 for the whole match.
  group: number
}

const backticked: PathPattern = { pattern: new RegExp(`\`([^\`]+\\.${FOUR})\``, 'gi'), group: 1 }

const TEXT_PATTERNS: PathPattern[] = [
  backticked,
  { pattern: new RegExp(`/${PLAIN}*${CJK}${PLAIN}*\\.${FOUR}`, 'gi'), group: 0 },
  { pattern: new RegExp(`/(?:users|home|tmp|var)${PLAIN}+\\.${FOUR}`, 'gi'), group: 0 },
]

const BASH_PATTERNS: PathPattern[] = [
  { pattern: new RegExp(`saved?\\s+(?:to\\s+)?["']?([^\\s"']+\\.${FOUR})`, 'gi'), group: 1 },
  { pattern: new RegExp(`(?:created|generated|wrote|output)\\s+["']?([^\\s"']+\\.${FOUR})`, 'gi'), group: 1 },
  { pattern: new RegExp(`writeFile\\s*\\(\\s*["']([^"']+\\.${FOUR})["']`, 'gi'), group: 1 },
  { pattern: new RegExp(`/${PLAIN}*\\.${FOUR}`, 'gi'), group: 0 },
  backticked,
]

const SKILL_PATTERNS: PathPattern[] = [
  {
    pattern: new RegExp(`(?:saved?|created|generated|wrote|output)\\s+(?:to\\s+)?["']?([^\\s"'\\n]+\\.${SEVEN})`, 'gi'),
    group: 1,
  },
  { pattern: new RegExp(`(?:file|output|presentation|document):\\s*["']?([^\\s"'\\n]+\\.${SEVEN})`, 'gi'), group: 1 },
  { pattern: new RegExp(`/${PLAIN}*\\.${FOUR}`, 'gi'), group: 0 },
  backticked,
  { pattern: new RegExp(`/[^\\s"']*${CJK}[^\\s"']*\\.${FOUR}`, 'gi'), group: 0 },
]

function findPaths(text: string, patterns: PathPattern[]): string[] {
  const found = new Set<string>()
  for (const { pattern, group } of patterns) {
    for (const match of text.matchAll(pattern)) {
      const path = match[group]
      if (path) found.add(path)
    }
  }
  return [...found]
}

function asText(value: unknown): string {
  if (typeof value === 'string') return value
  if (value === undefined || value === null) return ''
  try {
    return JSON.stringify(value) ?? ''
  } catch {
    return String(value)
  }
}

function firstCharacters(text: string, count: number): string {
  return Array.from(text).slice(0, count).join('')
}

function previewOf(text: unknown, count = 500): string | undefined {
  const value = firstCharacters(asText(text), count)
  return value || undefined
}

export async function extractFilesFromText(taskId: string, text: string, store: FileRecordStore = defaultStore): Promise<void> {
  try {
    for (const path of findPaths(text, TEXT_PATTERNS)) {
      await store.createFileRecord({
        task_id: taskId,
        name: fileNameOf(path),
        type: fileKindOf(path),
        path,
        preview: 'File mentioned in response',
      })
    }
  } catch (error) {
    console.error('[useAgent] Failed to extract files from text:', error)
  }
}

function recordsForTool(taskId: string, toolName: string, input: Record<string, unknown>, output: string): NewFileRecord[] {
  const stringMember = (name: string) => (typeof input[name] === 'string' ? (input[name] as string) : '')
  switch (toolName) {
    case 'Write':
    case 'Edit': {
      const path = stringMember('file_path')
      if (!path) return []
      const name = fileNameOf(path) + (toolName === 'Edit' ? ' (edited)' : '')
      const preview = previewOf(toolName === 'Edit' ? input.new_string : input.content)
      return [{ task_id: taskId, name, type: fileKindOf(path), path, ...(preview ? { preview } : {}) }]
    }
    case 'WebFetch': {
      const url = stringMember('url')
      if (!url) return []
      const preview = previewOf(output)
      const name = firstCharacters(url.replace(/^https?:\/\//, ''), 60)
      return [{ task_id: taskId, name, type: 'website', path: url, ...(preview ? { preview } : {}) }]
    }
    case 'WebSearch': {
      const query = stringMember('query')
      if (!query) return []
      const preview = previewOf(output)
      return [
        {
          task_id: taskId,
          name: 'Search: ' + firstCharacters(query, 50),
          type: 'text',
          path: 'search://' + encodeURIComponent(query),
          ...(preview ? { preview } : {}),
        },
      ]
    }
    case 'Bash': {
      const command = stringMember('command')
      if (!command || !output) return []
      const preview = 'Generated by command: ' + firstCharacters(command, 100)
      return findPaths(output, BASH_PATTERNS).map((path) => ({ task_id: taskId, name: fileNameOf(path), type: fileKindOf(path), path, preview }))
    }
    case 'Skill': {
      if (!output) return []
      const preview = 'Generated by skill: ' + (stringMember('skill') || 'unknown')
      return findPaths(output, SKILL_PATTERNS).map((path) => ({ task_id: taskId, name: fileNameOf(path), type: fileKindOf(path), path, preview }))
    }
    default:
      return []
  }
}

export async function extractAndSaveFiles(
  taskId: string,
  toolName: string,
  toolInput: unknown,
  toolOutput: unknown,
  store: FileRecordStore = defaultStore,
): Promise<void> {
  if (!toolInput || typeof toolInput !== 'object') return
  try {
    for (const record of recordsForTool(taskId, toolName, toolInput as Record<string, unknown>, asText(toolOutput))) {
      await store.createFileRecord(record)
    }
  } catch (error) {
    console.error('[useAgent] Failed to extract and save file:', error)
  }
}
