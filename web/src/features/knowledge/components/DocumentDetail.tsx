import { Download, Link2, X } from 'lucide-react'
import { useState, type ComponentType } from 'react'
import { Button } from '../../../components/ui/button'
import { mergeClassNames } from '../../../components/ui/merge-class-names'
import { formatDateTime } from '../../../i18n/dates'
import { useLanguage } from '../../../i18n/LanguageProvider'
import { useOwnTexts } from '../../../i18n/own-texts'
import type { Artifact, ArtifactType } from '../../../lib/artifact'
import { formatKnowledgeSize } from '../../../lib/file-utils'
import { isDesktopShell } from '../../../lib/native/bridge'
import { saveDialog } from '../../../lib/native/dialog'
import { copyFile, hasRangeReads } from '../../../lib/native/fs'
import { openUrl } from '../../../lib/native/opener'
import { getKnowledgeFilePath } from '../../../storage/knowledge/knowledge-storage'
import type { KnowledgeDocSummary } from '../../../storage/database'
import { usePreviewPath, useStoredDoc } from '../hooks/stored-document'
import { readLinkDescription } from '../model/knowledge-docs'
import { KNOWLEDGE_TEXTS, reasonOf } from '../model/knowledge-texts'
import { DocumentText } from './DocumentText'

function openAddress(address: string) {
  openUrl(address).catch(() => window.open(address, '_blank', 'noopener'))
}

// Kinds with a file viewer; text and other kinds show their stored text.
const VIEWER_TYPES: Partial<Record<string, ArtifactType>> = {
  pdf: 'pdf',
  word: 'document',
  excel: 'spreadsheet',
  ppt: 'presentation',
  image: 'image',
}

// A copy of an uploaded document, written where the user chooses: from the
// stored file in the desktop shell, else from the bytes kept in the row.
async function saveCopy(doc: KnowledgeDocSummary, previewPath: string): Promise<string | null> {
  if (!isDesktopShell()) {
    if (!previewPath) throw new Error('no stored content')
    const link = document.createElement('a')
    link.href = previewPath
    link.download = doc.filename
    link.click()
    return null
  }
  const target = await saveDialog({ defaultPath: doc.filename })
  if (!target) return null
  const source = previewPath || (await getKnowledgeFilePath(doc.file_path))
  // Copied by the host, path to path.
  await copyFile(source, target)
  return target
}

// The file viewer comes from the page, which puts the features together.
export type DocumentViewer = ComponentType<{ artifact: Artifact }>

export function DocumentDetail({ doc, viewer: Viewer, onClose }: { doc: KnowledgeDocSummary; viewer: DocumentViewer; onClose: () => void }) {
  const { t, language } = useLanguage()
  const texts = useOwnTexts(KNOWLEDGE_TEXTS)
  const { record } = useStoredDoc(doc, doc.content_type === 'link' || !isDesktopShell())
  const path = usePreviewPath(doc, record)
  const [saveNote, setSaveNote] = useState<{ doc: KnowledgeDocSummary; text: string; failed: boolean } | null>(null)
  const download = async () => {
    try {
      const target = await saveCopy(doc, path)
      setSaveNote(target ? { doc, text: texts.saved(target), failed: false } : null)
    } catch (error) {
      console.error('[Knowledge] Failed to save a copy:', error)
      setSaveNote({ doc, text: texts.saveFailed(reasonOf(error)), failed: true })
    }
  }
  const note = saveNote?.doc === doc ? saveNote : null
  const viewerType = VIEWER_TYPES[doc.content_type]
  // A text document's text is its stored file's, read from there by range
  // where the host gives ranges: the text waits for the file's path.
  const textFromFile = doc.content_type === 'text' && isDesktopShell() && hasRangeReads()
  const description = doc.content_type === 'link' ? readLinkDescription(record?.content ?? null) : null
  return (
    <div className="flex min-h-0 flex-1 flex-col" data-testid="knowledge-detail" data-path={path || undefined}>
      <div className="flex items-start gap-2 border-b p-3">
        <div className="min-w-0 flex-1">
          <h2 className="truncate font-semibold">{doc.filename}</h2>
          <p className="text-muted-foreground text-xs">
            {formatKnowledgeSize(doc.file_size)} • {t.knowledge.details.addedAt} {formatDateTime(doc.created_at, language)}
          </p>
          {note && (
            <p role={note.failed ? 'alert' : 'status'} className={mergeClassNames('mt-1 text-xs break-words', note.failed ? 'text-destructive' : 'text-muted-foreground')}>
              {note.text}
            </p>
          )}
        </div>
        {doc.content_type !== 'link' && (
          <Button variant="ghost" size="icon-sm" aria-label={t.preview.download} title={t.preview.download} onClick={() => void download()}>
            <Download />
          </Button>
        )}
        <Button variant="ghost" size="icon-sm" aria-label={t.common.close} onClick={onClose}>
          <X />
        </Button>
      </div>
      <div className="min-h-0 flex-1 overflow-y-auto p-4">
        {doc.content_type === 'link' ? (
          <div className="flex flex-col gap-3">
            <div className="flex items-center gap-2 font-medium">
              <Link2 className="size-4" />
              {doc.filename}
            </div>
            <a
              href={doc.file_path}
              className="text-primary break-all underline"
              onClick={(event) => {
                event.preventDefault()
                openAddress(doc.file_path)
              }}
            >
              {doc.file_path}
            </a>
            {description && (
              <section>
                <h3 className="text-sm font-medium">简介</h3>
                <p className="text-sm whitespace-pre-wrap">{description}</p>
              </section>
            )}
            <Button className="self-start" onClick={() => openAddress(doc.file_path)}>
              在浏览器中打开
            </Button>
          </div>
        ) : viewerType ? (
          path && <Viewer artifact={{ id: String(doc.id), name: doc.filename, type: viewerType, path }} />
        ) : textFromFile ? (
          path && <DocumentText id={doc.id} file={path} />
        ) : (
          <DocumentText id={doc.id} />
        )}
      </div>
    </div>
  )
}
