// The front matter of a prompt document, read flat: one key/value pair per
// line that has a ":" after at least one character.

export interface ParsedDocument {
  frontmatter: Record<string, string> | null
  body: string
}

const BLOCK = /^---[ \t]*\n([\s\S]*?)\n?^---[ \t]*(?:\n|$)/m

function unquoted(value: string): string {
  if (value.length >= 2) {
    const first = value[0]
    if ((first === '"' || first === "'") && value.endsWith(first)) return value.slice(1, -1)
  }
  return value
}

export function parseFrontmatter(text: string): ParsedDocument {
  const match = text.startsWith('---') ? BLOCK.exec(text) : null
  if (!match || match.index !== 0) return { frontmatter: null, body: text.trim() }
  const pairs: Record<string, string> = {}
  for (const line of match[1].split('\n')) {
    const colon = line.indexOf(':')
    if (colon < 1) continue
    const key = line.slice(0, colon).trim()
    const value = unquoted(line.slice(colon + 1).trim())
    if (key && value) pairs[key] = value
  }
  return {
    frontmatter: Object.keys(pairs).length ? pairs : null,
    body: text.slice(match[0].length).trim(),
  }
}

const LEGAL_LABEL = '法律行业'

// The field the document is written for, as the editor's tile shows it.
export function resolveIndustryLabel(frontmatter: Record<string, string> | null, clientApp: string, fallback: string): string {
  const industry = (frontmatter?.industry || frontmatter?.applicable_domain || '').trim()
  if (industry === 'legal') return LEGAL_LABEL
  if (industry) return industry
  const name = frontmatter?.name?.trim()
  if (name) return name
  return clientApp === 'jurivand' ? LEGAL_LABEL : fallback
}
