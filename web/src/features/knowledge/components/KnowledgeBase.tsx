import { BookOpen, File, FileCode, FileSpreadsheet, FileText, Image, Link2, Presentation, Trash2 } from 'lucide-react'
import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent } from 'react'
import { TaskListSidebar } from '../../../components/sidebar/TaskListSidebar'
import { Button } from '../../../components/ui/button'
import { mergeClassNames } from '../../../components/ui/merge-class-names'
import { VirtualList } from '../../../components/ui/virtual-list'
import { useTaskList } from '../../../hooks/useTaskList'
import { formatDate } from '../../../i18n/dates'
import { useLanguage } from '../../../i18n/LanguageProvider'
import { useOwnTexts } from '../../../i18n/own-texts'
import { fillPlaceholders } from '../../../i18n/translate'
import { bytesToBase64 } from '../../../lib/base64'
import { formatKnowledgeSize } from '../../../lib/file-utils'
import { isDesktopShell } from '../../../lib/native/bridge'
import { classifyContentType, deleteKnowledgeFile, extractTextPieces, initKnowledgeStorage, saveKnowledgeFile, TEXT_SLICE_BYTES } from '../../../storage/knowledge/knowledge-storage'
import { createKnowledgeDocFromPieces, deleteKnowledgeDoc, listKnowledgeDocs, type KnowledgeDocSummary } from '../../../storage/database'
import { knowledgeIcon, uploadedSourceName, type KnowledgeIcon } from '../model/knowledge-docs'
import { UPLOAD_TEXTS } from '../model/upload-texts'
import { AddLinkDialog } from './AddLinkDialog'
import { DocumentDetail, type DocumentViewer } from './DocumentDetail'

// How often an upload's line says how far it got.
const PROGRESS_INTERVAL_MS = 500

const ACCEPTED = '.pdf,.doc,.docx,.txt,.md,.csv,.xlsx,.xls,.ppt,.pptx,image/*'

const ICONS: Record<KnowledgeIcon, { icon: typeof File; className?: string }> = {
  link: { icon: Link2 },
  image: { icon: Image },
  pdf: { icon: FileText, className: 'text-red-500' },
  spreadsheet: { icon: FileSpreadsheet },
  word: { icon: FileText, className: 'text-blue-500' },
  presentation: { icon: Presentation },
  code: { icon: FileCode },
  file: { icon: File },
}

function DocIcon({ doc }: { doc: KnowledgeDocSummary }) {
  const { icon: Icon, className } = ICONS[knowledgeIcon(doc)]
  return <Icon className={mergeClassNames('size-4 shrink-0', className)} />
}

function readFileBytes(file: File): Promise<Uint8Array> {
  if (typeof file.arrayBuffer === 'function') return file.arrayBuffer().then((buffer) => new Uint8Array(buffer))
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer))
    reader.onerror = () => reject(reader.error)
    reader.readAsArrayBuffer(file)
  })
}

// The list draws only the documents near its view; a row is two lines, or
// three with its folder.
const docKey = (doc: KnowledgeDocSummary) => doc.id
const docHeight = (doc: KnowledgeDocSummary) => (uploadedSourceName(doc) && uploadedSourceName(doc) !== doc.filename ? 68 : 52)

// The knowledge base: the document list with its uploads and links beside
// the selected document.
export function KnowledgeBase({ viewer }: { viewer: DocumentViewer }) {
  const { t, language } = useLanguage()
  const texts = useOwnTexts(UPLOAD_TEXTS)
  const taskList = useTaskList({ reloadAfterPin: true })
  const [docs, setDocs] = useState<KnowledgeDocSummary[]>([])
  const [search, setSearch] = useState('')
  const [uploading, setUploading] = useState(false)
  const [status, setStatus] = useState('')
  const [selectedId, setSelectedId] = useState<number | null>(null)
  const [linkOpen, setLinkOpen] = useState(false)
  const fileInput = useRef<HTMLInputElement>(null)
  const folderInput = useRef<HTMLInputElement>(null)
  const statusTimer = useRef<number | undefined>(undefined)

  const reloadDocs = useCallback(async () => {
    try {
      setDocs(await listKnowledgeDocs())
    } catch (error) {
      console.error('Failed to load documents:', error)
    }
  }, [])

  useEffect(() => {
    void (async () => {
      try {
        await initKnowledgeStorage()
      } catch (error) {
        console.error('Failed to initialize knowledge storage:', error)
      }
      await reloadDocs()
    })()
    return () => window.clearTimeout(statusTimer.current)
  }, [reloadDocs])

  const showStatus = (text: string, clearAfter?: number) => {
    window.clearTimeout(statusTimer.current)
    setStatus(text)
    if (clearAfter) statusTimer.current = window.setTimeout(() => setStatus(''), clearAfter)
  }

  const upload = async (event: ChangeEvent<HTMLInputElement>) => {
    const input = event.currentTarget
    const files = Array.from(input.files ?? [])
    if (!files.length) return
    setUploading(true)
    showStatus(t.knowledge.uploadProgress.preparing)
    try {
      let created = 0
      for (const [index, file] of files.entries()) {
        const adding = fillPlaceholders(t.knowledge.uploadProgress.uploading, { current: index + 1, total: files.length, filename: file.name })
        showStatus(adding)
        let storedName: string | null = null
        try {
          // Only the browser keeps the bytes in the database.
          const bytes = isDesktopShell() ? null : await readFileBytes(file)
          storedName = await saveKnowledgeFile(file.webkitRelativePath || file.name, bytes ?? file)
          // A large text is read, decoded and stored a piece at a time; the
          // share read so far is shown while it goes, twice a second: each
          // new line costs the window a full redraw.
          let shownAt = 0
          const onProgress = (read: number) => {
            const now = performance.now()
            if (file.size <= TEXT_SLICE_BYTES || now - shownAt < PROGRESS_INTERVAL_MS) return
            shownAt = now
            showStatus(texts.withPercent(adding, Math.floor((read / file.size) * 100)))
          }
          await createKnowledgeDocFromPieces(
            {
              filename: file.name,
              file_type: file.type || 'application/octet-stream',
              file_path: storedName,
              file_size: file.size,
              content_type: classifyContentType(file.type, file.name),
              file_data: bytes ? bytesToBase64(bytes) : null,
            },
            extractTextPieces(file, { onProgress }),
          )
          created += 1
        } catch (error) {
          console.error(`Failed to upload ${file.name}:`, error)
          // A copy whose row was never written belongs to no document: it
          // would stay in the folder unseen, and a retry would add another.
          if (storedName) await deleteKnowledgeFile(storedName)
        }
      }
      await reloadDocs()
      if (created === 0) showStatus(t.knowledge.uploadProgress.failed, 3000)
      else showStatus(fillPlaceholders(t.knowledge.uploadProgress.success, { count: created }), 2000)
    } catch (error) {
      console.error('Upload failed:', error)
      showStatus(t.knowledge.uploadProgress.failed, 3000)
    } finally {
      setUploading(false)
      input.value = ''
    }
  }

  const removeDoc = async (id: number) => {
    const doc = docs.find((item) => item.id === id)
    if (!doc) return
    try {
      await deleteKnowledgeDoc(doc.id)
      // A link's address is not a file of ours; only uploads have one.
      if (doc.file_path && doc.content_type !== 'link') await deleteKnowledgeFile(doc.file_path)
      setDocs((current) => current.filter((item) => item.id !== id))
      setSelectedId((current) => (current === id ? null : current))
    } catch (error) {
      console.error('Failed to delete document:', error)
    }
  }

  const shown = useMemo(() => {
    const needle = search.toLowerCase()
    return needle ? docs.filter((doc) => doc.filename.toLowerCase().includes(needle)) : docs
  }, [docs, search])
  const selected = docs.find((doc) => doc.id === selectedId) ?? null

  return (
    <div className="bg-sidebar flex h-screen w-full overflow-hidden">
      <TaskListSidebar taskList={taskList} />
      <main className="lumen-page-shell">
        <header className="lumen-page-header">
          <div className="flex shrink-0 items-center gap-2">
            <BookOpen className="size-5" />
            <h1 className="lumen-page-title whitespace-nowrap">{t.nav.knowledgeBase}</h1>
          </div>
          <div className="flex min-w-0 items-center gap-2">
            {status && (
              <span role="status" title={status} className="text-muted-foreground min-w-0 truncate text-sm">
                {status}
              </span>
            )}
            <Button variant="outline" onClick={() => setLinkOpen(true)}>
              <Link2 />
              {t.knowledge.buttons.addLink}
            </Button>
            <Button variant="outline" disabled={uploading} onClick={() => fileInput.current?.click()}>
              {uploading ? t.knowledge.buttons.adding : t.knowledge.buttons.addFile}
            </Button>
            <Button variant="outline" disabled={uploading} onClick={() => folderInput.current?.click()}>
              {uploading ? t.knowledge.buttons.adding : t.knowledge.buttons.addFolder}
            </Button>
            <input ref={fileInput} data-testid="knowledge-files" type="file" multiple accept={ACCEPTED} hidden onChange={(event) => void upload(event)} />
            <input
              ref={(element) => {
                folderInput.current = element
                element?.setAttribute('webkitdirectory', '')
              }}
              data-testid="knowledge-folder"
              type="file"
              multiple
              hidden
              onChange={(event) => void upload(event)}
            />
          </div>
        </header>
        <div className="lumen-page-body flex min-h-0 gap-4">
          <section className="flex w-2/5 min-w-0 flex-col gap-2">
            <input
              type="search"
              value={search}
              placeholder={t.common.search}
              onChange={(event) => setSearch(event.target.value)}
              className="border-input h-9 rounded-md border bg-transparent px-3 text-sm outline-none"
            />
            {shown.length ? (
              <VirtualList as="ul" className="flex min-h-0 flex-col gap-1 overflow-y-auto" aria-label={t.nav.knowledgeBase} items={shown} itemKey={docKey} estimateHeight={docHeight}>
                {(doc) => (
                  <li key={doc.id}>
                    <div
                      role="button"
                      tabIndex={0}
                      onClick={() => setSelectedId(doc.id)}
                      onKeyDown={(event) => {
                        if (event.target === event.currentTarget && (event.key === 'Enter' || event.key === ' ')) setSelectedId(doc.id)
                      }}
                      className={mergeClassNames('group hover:bg-accent flex items-start gap-2 rounded-md p-2 text-sm', doc.id === selectedId && 'bg-accent')}
                    >
                      <DocIcon doc={doc} />
                      <div className="min-w-0 flex-1">
                        <div className="truncate font-medium">{doc.filename}</div>
                        <div className="text-muted-foreground text-xs">
                          {formatKnowledgeSize(doc.file_size)} • {formatDate(doc.created_at, language)}
                        </div>
                        {uploadedSourceName(doc) && uploadedSourceName(doc) !== doc.filename && (
                          <div className="text-muted-foreground truncate text-xs">📁 {uploadedSourceName(doc)}</div>
                        )}
                      </div>
                      <span
                        role="button"
                        tabIndex={0}
                        aria-label={t.common.delete}
                        className="text-muted-foreground hover:text-destructive opacity-0 group-hover:opacity-100 focus-visible:opacity-100"
                        onClick={(event) => {
                          event.stopPropagation()
                          void removeDoc(doc.id)
                        }}
                        onKeyDown={(event) => {
                          if (event.key !== 'Enter' && event.key !== ' ') return
                          event.preventDefault()
                          event.stopPropagation()
                          void removeDoc(doc.id)
                        }}
                      >
                        <Trash2 className="size-4" />
                      </span>
                    </div>
                  </li>
                )}
              </VirtualList>
            ) : (
              <p className="text-muted-foreground p-4 text-center text-sm">{search ? t.knowledge.empty.noMatch : t.knowledge.empty.noDocuments}</p>
            )}
          </section>
          <section className="flex min-w-0 flex-1 flex-col rounded-lg border">
            {selected ? (
              <DocumentDetail doc={selected} viewer={viewer} onClose={() => setSelectedId(null)} />
            ) : (
              <div className="text-muted-foreground flex flex-1 flex-col items-center justify-center gap-2">
                <BookOpen className="size-8" />
                <p>选择一个文档查看内容</p>
              </div>
            )}
          </section>
        </div>
      </main>
      <AddLinkDialog open={linkOpen} onOpenChange={setLinkOpen} onAdded={reloadDocs} />
    </div>
  )
}
