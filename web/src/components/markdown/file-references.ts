export type FileReferenceKind = 'file' | 'directory' | 'unknown'

export interface FileReference {
  path: string
  name: string
  kindHint: FileReferenceKind
}

// A local path: "~" and a separator, "/", or a drive letter with ":\",
// each running to the end of the line and never over a backtick.
const PATH = String.raw`(?:~[\\/][^\x60\n]+|\/[^\x60\n]+|[A-Za-z]:\\[^\x60\n]+)`
const LABEL = String.raw`(?:文件已?保存(?:至|到|位置)?|保存(?:至|到|位置)?|文档已?保存(?:至|到)?|路径|目录|文件夹|folder|directory|saved to|file location|path)`

// The first search looks at whole fenced blocks (a block without a language
// that holds only a path); the others never look inside a fenced block,
// whose lines are code.
const PATH_LINE = new RegExp(String.raw`^(${PATH})[ \t]*$`)
const OUTSIDE_CODE_SEARCHES: RegExp[] = [
  new RegExp(String.raw`\x60(${PATH})\x60`, 'g'),
  new RegExp(String.raw`${LABEL}[ \t]*[:：][ \t]*(${PATH})`, 'gi'),
  new RegExp(String.raw`^(?:[-*][ \t]*)?(${PATH})[ \t]*$`, 'gm'),
]

type LineRole = 'text' | 'open' | 'code' | 'close'

interface Line {
  text: string
  role: LineRole
  // For an opening fence: whether it names no language.
  bare?: boolean
  // For the three lines of a block without a language that holds one
  // path and nothing else: that path, as written.
  blockPath?: string
}

const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/

// Splits a Markdown text into lines and tells fence lines and the code lines
// between them from the rest. A block left open runs to the end.
function classifyLines(text: string): Line[] {
  const lines: Line[] = []
  let open: string | null = null
  for (const line of text.split('\n')) {
    const fence = FENCE.exec(line)
    if (open === null) {
      if (fence && !(fence[1][0] === '`' && fence[2].includes('`'))) {
        open = fence[1]
        lines.push({ text: line, role: 'open', bare: fence[2].trim() === '' })
      } else {
        lines.push({ text: line, role: 'text' })
      }
    } else if (fence && fence[1][0] === open[0] && fence[1].length >= open.length && fence[2].trim() === '') {
      open = null
      lines.push({ text: line, role: 'close' })
    } else {
      lines.push({ text: line, role: 'code' })
    }
  }
  for (let index = 0; index + 2 < lines.length; index += 1) {
    const [open, only, close] = lines.slice(index, index + 3)
    const path = PATH_LINE.exec(only.text)?.[1]
    if (open.role === 'open' && open.bare && only.role === 'code' && close.role === 'close' && /^`{3}[ \t]*$/.test(open.text) && path) {
      for (const line of [open, only, close]) line.blockPath = path
    }
  }
  return lines
}

// Drops fenced blocks without a language whose lines are all blank; the
// fences of other blocks are left alone.
function dropEmptyBlocks(lines: Line[]): Line[] {
  const kept: Line[] = []
  for (let index = 0; index < lines.length; index += 1) {
    const line = lines[index]
    if (line.role === 'open' && line.bare) {
      let end = index + 1
      while (end < lines.length && lines[end].role === 'code' && lines[end].text.trim() === '') end += 1
      if (end < lines.length && lines[end].role === 'close') {
        index = end
        continue
      }
    }
    kept.push(line)
  }
  return kept
}

export function cleanReferencePath(captured: string): string {
  return captured
    .trim()
    .replace(/^[("'`]+/, '')
    .replace(/[)"'`]+$/, '')
    .replace(/[，。！？；;,]+$/, '')
}

function isAcceptedPath(path: string): boolean {
  if (!path) return false
  if (/^(https?:\/\/|\/\/)/i.test(path)) return false
  return /^(~\/|~\\|\/|[A-Za-z]:\\)/.test(path)
}

function lastSegment(path: string): string {
  const parts = path.replace(/[\\/]+$/, '').split(/[\\/]/)
  return parts[parts.length - 1] ?? ''
}

function kindOf(path: string, name: string): FileReferenceKind {
  if (/[\\/]$/.test(path) || !name) return 'directory'
  return name.includes('.') ? 'file' : 'unknown'
}

// Every path form above holds one of these; a text without any has no
// reference, and a long answer is not scanned line by line for nothing.
const PATH_HINT = /\/|~\\|[A-Za-z]:\\/

export function extractFileReferences(text: string): FileReference[] {
  if (!PATH_HINT.test(text)) return []
  const found = new Map<string, FileReference>()
  const add = (captured: string) => {
    const path = cleanReferencePath(captured)
    if (!isAcceptedPath(path) || found.has(path)) return
    const name = lastSegment(path)
    found.set(path, { path, name, kindHint: kindOf(path, name) })
  }
  const lines = classifyLines(text)
  for (const line of lines) if (line.role === 'code' && line.blockPath) add(line.blockPath)
  const outside = lines.map((line) => (line.role === 'text' ? line.text : '')).join('\n')
  for (const search of OUTSIDE_CODE_SEARCHES) {
    for (const match of outside.matchAll(search)) add(match[1] ?? '')
  }
  return [...found.values()]
}

// Removes the lines outside code that mention a reference, and the blocks
// that hold nothing but a reference's path; every other code line stays.
export function stripFileReferenceLines(text: string, references: readonly FileReference[]): string {
  let lines = classifyLines(text)
  for (const reference of references) {
    const ascii = `(${reference.name})`
    const wide = `（${reference.name}）`
    lines = lines.filter((line) => {
      if (line.blockPath !== undefined) return cleanReferencePath(line.blockPath) !== reference.path
      if (line.role !== 'text') return true
      if (line.text.includes(reference.path)) return false
      return !reference.name || (!line.text.includes(ascii) && !line.text.includes(wide))
    })
  }
  return dropEmptyBlocks(lines)
    .map((line) => line.text)
    .join('\n')
    .replace(/\n{3,}/g, '\n\n')
    .trim()
}

// Shortens a path in the middle, keeping its first and last parts and as
// many leading middle parts as fit.
export function middleTruncatePath(path: string, maxLength = 60): string {
  if (path.length <= maxLength) return path
  const separator = path.includes('/') ? '/' : '\\'
  const parts = path.split(separator)
  if (parts.length <= 2) return `${path.slice(0, 25)}...${path.slice(-25)}`
  const first = parts[0]
  const last = parts[parts.length - 1]
  const budget = maxLength - first.length - last.length - 6
  const elided = `${first}${separator}...${separator}${last}`
  if (budget <= 0) return elided
  let collected = ''
  for (const part of parts.slice(1, -1)) {
    const next = collected ? `${collected}${separator}${part}` : part
    if (collected.length + part.length > budget) break
    collected = next
  }
  return collected ? `${first}${separator}${collected}${separator}...${separator}${last}` : elided
}
