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

const SEARCHES: RegExp[] = [
  new RegExp(String.raw`(?:^|\n)\x60\x60\x60[ \t]*\n(${PATH})[ \t]*\n\x60\x60\x60`, 'g'),
  new RegExp(String.raw`\x60(${PATH})\x60`, 'g'),
  new RegExp(String.raw`${LABEL}[ \t]*[:：][ \t]*(${PATH})`, 'gi'),
  new RegExp(String.raw`^(?:[-*][ \t]*)?(${PATH})[ \t]*$`, 'gm'),
]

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

export function extractFileReferences(text: string): FileReference[] {
  const found = new Map<string, FileReference>()
  for (const search of SEARCHES) {
    for (const match of text.matchAll(search)) {
      const path = cleanReferencePath(match[1] ?? '')
      if (!isAcceptedPath(path) || found.has(path)) continue
      const name = lastSegment(path)
      found.set(path, { path, name, kindHint: kindOf(path, name) })
    }
  }
  return [...found.values()]
}

export function stripFileReferenceLines(text: string, references: readonly FileReference[]): string {
  let lines = text.split('\n')
  for (const reference of references) {
    lines = lines.filter((line) => !line.includes(reference.path))
    if (reference.name) {
      const ascii = `(${reference.name})`
      const wide = `（${reference.name}）`
      lines = lines.filter((line) => !line.includes(ascii) && !line.includes(wide))
    }
  }
  return lines
    .join('\n')
    .replace(/```[ \t\n]*```/g, '')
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
