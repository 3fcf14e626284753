import type { NewKnowledgeDoc } from '../../../storage/database'

// Only web addresses become link documents: a link's file_path is never a
// file, and a typed "file:" or script address is refused whether or not a
// title was given.
export function parseWebAddress(address: string): URL | null {
  try {
    const url = new URL(address.trim())
    return url.protocol === 'http:' || url.protocol === 'https:' ? url : null
  } catch {
    return null
  }
}

export function buildLinkDoc(
  address: string,
  title: string,
  description: string,
  labels: { titleLabel: string; descriptionLabel: string },
): NewKnowledgeDoc | null {
  const url = parseWebAddress(address)
  if (!url) return null
  const name = title.trim() || url.hostname
  const content = description.trim()
    ? `${address}\n\n${labels.titleLabel} ${name}\n\n${labels.descriptionLabel} ${description.trim()}`
    : address
  return { filename: name, file_type: 'text/uri-list', file_path: address, file_size: 0, content_type: 'link', content }
}

const TITLE_LABELS = ['标题:', 'Title:']
const DESCRIPTION_LABELS = ['简介:', 'Description:']

// Links stored in either language read back in both.
export function readLinkDescription(content: string | null): string | null {
  const lines = (content ?? '').split('\n')
  if (lines.length <= 2 || !TITLE_LABELS.some((label) => lines[2].startsWith(label))) return null
  const index = lines.findIndex((line) => DESCRIPTION_LABELS.some((label) => line.startsWith(label)))
  if (index <= 0) return null
  const text = lines.slice(index).join('\n')
  const label = DESCRIPTION_LABELS.find((candidate) => text.startsWith(candidate)) ?? ''
  return text.slice(label.length).trim()
}

export type KnowledgeIcon = 'link' | 'image' | 'pdf' | 'spreadsheet' | 'word' | 'presentation' | 'code' | 'file'

export function knowledgeIcon(doc: { filename: string; file_type: string; content_type: string }): KnowledgeIcon {
  const name = doc.filename.toLowerCase()
  const mime = (doc.file_type || '').toLowerCase()
  const ends = (...suffixes: string[]) => suffixes.some((suffix) => name.endsWith(suffix))
  if (doc.content_type === 'link') return 'link'
  if (mime.startsWith('image/') || ends('.jpg', '.jpeg', '.png', '.gif', '.webp', '.svg')) return 'image'
  if (mime.includes('pdf') || ends('.pdf')) return 'pdf'
  if (mime.includes('sheet') || ends('.xlsx', '.xls', '.csv')) return 'spreadsheet'
  if (mime.includes('word') || ends('.doc', '.docx')) return 'word'
  if (mime.includes('presentation') || ends('.ppt', '.pptx')) return 'presentation'
  if (ends('.md', '.txt', '.json', '.xml', '.yaml', '.yml')) return 'code'
  return 'file'
}

// The source name an upload was stored under, without the stored name's
// leading milliseconds: the folder path of a folder upload, with its
// separators flattened. Null for links and rows without a stored name.
export function uploadedSourceName(doc: { file_path: string | null; content_type: string }): string | null {
  if (!doc.file_path || doc.content_type === 'link') return null
  return doc.file_path.replace(/^\d+_/, '')
}
