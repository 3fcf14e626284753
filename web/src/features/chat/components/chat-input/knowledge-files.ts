import { base64ToBytes } from '../../../../lib/base64'
import { isDesktopShell } from '../../../../lib/native/bridge'
import { readFile } from '../../../../lib/native/fs'
import { getKnowledgeFilePath } from '../../../../storage/knowledge/knowledge-storage'
import { getKnowledgeDoc, type KnowledgeDocSummary } from '../../../../storage/database'
import type { PendingAttachment } from './attachment-types'
import { newAttachmentId } from './pending-attachments'

// A knowledge document as a file for the input, or null when it cannot be
// made into one.
export async function knowledgeDocToFile(doc: KnowledgeDocSummary): Promise<File | null> {
  if (doc.content_type === 'link') {
    // Lists carry no stored text; a link's is its address and description.
    const content = (await getKnowledgeDoc(doc.id))?.content
    return new File([content || doc.file_path], `${doc.filename}.txt`, { type: 'text/plain' })
  }
  if (isDesktopShell()) {
    const bytes = await readFile(await getKnowledgeFilePath(doc.file_path))
    return new File([bytes as BlobPart], doc.filename, { type: doc.file_type })
  }
  const data = (await getKnowledgeDoc(doc.id))?.file_data
  if (!data) {
    console.warn('[ChatInput] Knowledge document has no stored data:', doc.filename)
    return null
  }
  return new File([base64ToBytes(data) as BlobPart], doc.filename, { type: doc.file_type })
}

// In the desktop shell a stored knowledge file (not a picture, which needs
// its preview) is attached by its path, without reading or copying it; null
// when the document has to go through knowledgeDocToFile.
export async function knowledgeDocToAttachment(doc: KnowledgeDocSummary): Promise<PendingAttachment | null> {
  if (!isDesktopShell() || doc.content_type === 'link' || doc.content_type === 'image' || !doc.file_path) return null
  const path = await getKnowledgeFilePath(doc.file_path)
  const file = new File([], doc.filename, { type: doc.file_type || 'application/octet-stream' })
  return { id: newAttachmentId(), file, type: 'file', preview: '', path }
}

export type KnowledgeFilter = 'all' | 'images' | 'documents' | 'links'

const DOCUMENT_TYPES = new Set(['pdf', 'word', 'excel', 'ppt', 'text'])

export function filterKnowledgeDocs(docs: readonly KnowledgeDocSummary[], search: string, filter: KnowledgeFilter): KnowledgeDocSummary[] {
  const needle = search.toLowerCase()
  return docs.filter((doc) => {
    if (needle && !doc.filename.toLowerCase().includes(needle)) return false
    if (filter === 'images') return doc.content_type === 'image'
    if (filter === 'documents') return DOCUMENT_TYPES.has(doc.content_type)
    if (filter === 'links') return doc.content_type === 'link'
    return true
  })
}
