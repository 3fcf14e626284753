import { useEffect, useMemo, useState } from 'react'
import { base64ToBytes } from '../../../lib/base64'
import { isDesktopShell } from '../../../lib/native/bridge'
import { getKnowledgeFilePath } from '../../../storage/knowledge/knowledge-storage'
import { getKnowledgeDoc, type KnowledgeDocRecord, type KnowledgeDocSummary } from '../../../storage/database'

function documentObjectUrl(doc: KnowledgeDocRecord | null): string | null {
  if (!doc?.file_data) return null
  try {
    const blob = new Blob([new Uint8Array(base64ToBytes(doc.file_data))], { type: doc.file_type })
    if (blob.size !== doc.file_size) console.warn('[Knowledge] Blob size mismatch!', blob.size, doc.file_size)
    return URL.createObjectURL(blob)
  } catch {
    return null
  }
}

// The whole row of a document whose stored text or bytes the detail needs
// (a link's address and description; the browser's bytes), read when it is
// opened: the list carries neither.
export function useStoredDoc(doc: KnowledgeDocSummary, wanted: boolean): { loaded: boolean; record: KnowledgeDocRecord | null } {
  const [stored, setStored] = useState<{ doc: KnowledgeDocSummary; record: KnowledgeDocRecord | null } | null>(null)
  useEffect(() => {
    if (!wanted) return undefined
    let live = true
    getKnowledgeDoc(doc.id).then(
      (record) => live && setStored({ doc, record }),
      (error: unknown) => {
        console.error('[Knowledge] Failed to read the document:', error)
        if (live) setStored({ doc, record: null })
      },
    )
    return () => {
      live = false
    }
  }, [doc, wanted])
  return stored?.doc === doc ? { loaded: true, record: stored.record } : { loaded: false, record: null }
}

// Where the viewer reads the document: the stored file in the desktop shell;
// in a plain browser the bytes kept in the row, as an object address.
export function usePreviewPath(doc: KnowledgeDocSummary, record: KnowledgeDocRecord | null): string {
  const shell = isDesktopShell()
  const isLink = doc.content_type === 'link'
  const [stored, setStored] = useState<{ doc: KnowledgeDocSummary; path: string } | null>(null)
  const objectUrl = useMemo(() => (!shell && !isLink ? documentObjectUrl(record) : null), [record, shell, isLink])
  useEffect(() => () => {
    if (objectUrl) URL.revokeObjectURL(objectUrl)
  }, [objectUrl])
  useEffect(() => {
    if (!shell || isLink) return undefined
    let live = true
    void getKnowledgeFilePath(doc.file_path).then((path) => live && setStored({ doc, path }))
    return () => {
      live = false
    }
  }, [doc, shell, isLink])
  if (isLink) return ''
  if (shell) return stored?.doc === doc ? stored.path : ''
  return objectUrl ?? (record ? doc.file_path : '')
}
