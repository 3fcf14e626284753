import { BookOpen, Download, File, FileCode, FileSpreadsheet, FileText, Image, Link2, Loader2, Presentation, Trash2, X } from 'lucide-react'
import { useCallback, useEffect, useMemo, useRef, useState, type ChangeEvent } from 'react'
import type { ArtifactType } from '../lib/artifact'
import { FilePreview } from '../features/previews/components/FilePreview'
import { TaskListSidebar } from '../components/sidebar/TaskListSidebar'
import { Button } from '../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../components/ui/dialog'
import { mergeClassNames } from '../components/ui/merge-class-names'
import { VirtualList } from '../components/ui/virtual-list'
import { useTaskList } from '../hooks/useTaskList'
import { formatDate, formatDateTime } from '../i18n/dates'
import { useLanguage } from '../i18n/LanguageProvider'
import { useOwnTexts, type OwnTexts } from '../i18n/own-texts'
import { fillPlaceholders } from '../i18n/translate'
import { SidebarProvider } from '../layout/SidebarProvider'
import { base64ToBytes, bytesToBase64 } from '../lib/base64'
import { isDesktopShell } from '../lib/native/bridge'
import { saveDialog } from '../lib/native/dialog'
import { copyFile } from '../lib/native/fs'
import { openUrl } from '../lib/native/opener'
import { AGENT_SERVER_URL } from '../services/app-constants'
import { buildLinkDoc, knowledgeIcon, readLinkDescription, uploadedSourceName, type KnowledgeIcon } from '../features/knowledge/model/knowledge-docs'
import {
  classifyContentType,
  deleteKnowledgeFile,
  extractTextContent,
  getKnowledgeFilePath,
  initKnowledgeStorage,
  saveKnowledgeFile,
} from '../storage/knowledge/knowledge-storage'
import { formatKnowledgeSize } from '../features/chat/components/chat-input/knowledge-files'
import {
  createKnowledgeDoc,
  deleteKnowledgeDoc,
  getKnowledgeDoc,
  listKnowledgeDocs,
  readKnowledgeDocText,
  type KnowledgeDocRecord,
  type KnowledgeDocSummary,
} from '../storage/database'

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

const TEXTS: OwnTexts<{ fetchFailed: (reason: string) => string; saved: (path: string) => string; saveFailed: (reason: string) => string }> = {
  'en-US': {
    fetchFailed: (reason) => `Could not read the page's information: ${reason}`,
    saved: (path) => `Saved a copy to ${path}`,
    saveFailed: (reason) => `Could not save a copy: ${reason}`,
  },
  'zh-CN': {
    fetchFailed: (reason) => `无法获取网页信息：${reason}`,
    saved: (path) => `已保存副本到 ${path}`,
    saveFailed: (reason) => `无法保存副本：${reason}`,
  },
}

const reasonOf = (error: unknown) => (error instanceof Error ? error.message : String(error))
// The list draws only the documents near its view; a row is two lines, or
// three with its folder.
const docKey = (doc: KnowledgeDocSummary) => doc.id
const docHeight = (doc: KnowledgeDocSummary) => (uploadedSourceName(doc) && uploadedSourceName(doc) !== doc.filename ? 68 : 52)


export function KnowledgePage() {
  return (
    <SidebarProvider>
      <KnowledgeContent />
    </SidebarProvider>
  )
}

function KnowledgeContent() {
  const { t, language } = useLanguage()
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
        showStatus(fillPlaceholders(t.knowledge.uploadProgress.uploading, { current: index + 1, total: files.length, filename: file.name }))
        try {
          // Only the browser keeps the bytes in the database.
          const bytes = isDesktopShell() ? null : await readFileBytes(file)
          const storedName = await saveKnowledgeFile(file.webkitRelativePath || file.name, bytes ?? file)
          const content = await extractTextContent(file)
          await createKnowledgeDoc({
            filename: file.name,
            file_type: file.type || 'application/octet-stream',
            file_path: storedName,
            file_size: file.size,
            content,
            content_type: classifyContentType(file.type, file.name),
            file_data: bytes ? bytesToBase64(bytes) : null,
          })
          created += 1
        } catch (error) {
          console.error(`Failed to upload ${file.name}:`, error)
        }
      }
      await reloadDocs()
      showStatus(fillPlaceholders(t.knowledge.uploadProgress.success, { count: created }), 2000)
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
              <DocumentDetail doc={selected} onClose={() => setSelectedId(null)} />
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
function useStoredDoc(doc: KnowledgeDocSummary, wanted: boolean): { loaded: boolean; record: KnowledgeDocRecord | null } {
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
function usePreviewPath(doc: KnowledgeDocSummary, record: KnowledgeDocRecord | null): string {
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

// Characters of stored text read and drawn at a time (laying out more in one
// go holds the page); the next piece is read when the end of the last one
// comes into view.
const TEXT_PIECE = 16 * 1024

type ShownText = { id: number; pieces: string[]; next: number; total: number; loading: boolean }

function DocumentText({ id }: { id: number }) {
  const [text, setText] = useState<ShownText | null>(null)
  const end = useRef<HTMLDivElement>(null)
  const shown = text?.id === id ? text : null

  // Reads the piece at `from` and adds it after `pieces`.
  const read = useCallback(
    (from: number, pieces: string[]) =>
      readKnowledgeDocText(id, from, TEXT_PIECE).then(
        (piece) => setText({ id, pieces: piece ? [...pieces, piece.text] : pieces, next: piece?.next ?? 0, total: piece?.total ?? 0, loading: false }),
        (error: unknown) => {
          console.error('[Knowledge] Failed to read the document text:', error)
          setText({ id, pieces, next: 0, total: 0, loading: false })
        },
      ),
    [id],
  )

  useEffect(() => {
    void read(0, [])
  }, [read])

  const more = shown !== null && !shown.loading && shown.next < shown.total
  useEffect(() => {
    const sentinel = end.current
    if (!more || !sentinel || !shown || typeof IntersectionObserver === 'undefined') return undefined
    const observer = new IntersectionObserver((entries) => {
      if (!entries.some((entry) => entry.isIntersecting)) return
      observer.disconnect()
      setText({ ...shown, loading: true })
      void read(shown.next, shown.pieces)
    })
    observer.observe(sentinel)
    return () => observer.disconnect()
  }, [more, shown, read])

  if (!shown) return <Loader2 className="text-muted-foreground size-4 animate-spin" />
  if (shown.pieces.every((piece) => !piece)) return <p className="text-muted-foreground text-sm">暂无预览内容</p>
  return (
    <div data-testid="knowledge-text">
      {shown.pieces.map((piece, index) => (
        <pre key={index} className="text-sm break-words whitespace-pre-wrap">
          {piece}
        </pre>
      ))}
      {shown.next < shown.total && <div ref={end} className="h-8" aria-hidden />}
    </div>
  )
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

function DocumentDetail({ doc, onClose }: { doc: KnowledgeDocSummary; onClose: () => void }) {
  const { t, language } = useLanguage()
  const texts = useOwnTexts(TEXTS)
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
          path && <FilePreview artifact={{ id: String(doc.id), name: doc.filename, type: viewerType, path }} />
        ) : (
          <DocumentText id={doc.id} />
        )}
      </div>
    </div>
  )
}

function AddLinkDialog({ open, onOpenChange, onAdded }: { open: boolean; onOpenChange: (open: boolean) => void; onAdded: () => Promise<void> }) {
  const { t } = useLanguage()
  const texts = t.knowledge.addLinkDialog
  const [address, setAddress] = useState('')
  const [title, setTitle] = useState('')
  const [description, setDescription] = useState('')
  const [fetching, setFetching] = useState(false)
  const [fetchError, setFetchError] = useState('')
  const ownTexts = useOwnTexts(TEXTS)

  const close = () => {
    setAddress('')
    setTitle('')
    setDescription('')
    setFetchError('')
    onOpenChange(false)
  }

  const fetchMetadata = async () => {
    const url = address.trim()
    if (!url) return
    try {
      new URL(url)
    } catch {
      console.error('[Knowledge] Invalid URL format:', url)
      return
    }
    setFetching(true)
    setFetchError('')
    try {
      const response = await fetch(`${AGENT_SERVER_URL}/files/fetch-metadata`, {
        method: 'POST',
        headers: { 'Content-Type': 'application/json' },
        body: JSON.stringify({ url }),
      })
      const reply = (await response.json().catch(() => ({}))) as { success?: boolean; title?: string; description?: string; error?: string }
      if (reply.success) {
        if (reply.title) setTitle(reply.title)
        if (reply.description) setDescription(reply.description)
      } else {
        console.error('[Knowledge] Fetch metadata failed:', reply.error)
        setFetchError(ownTexts.fetchFailed(reply.error || `HTTP ${response.status}`))
      }
    } catch (error) {
      console.error('[Knowledge] Failed to fetch metadata:', error)
      setFetchError(ownTexts.fetchFailed(reasonOf(error)))
    } finally {
      setFetching(false)
    }
  }

  const add = async () => {
    if (!address.trim()) {
      window.alert(t.knowledge.link.urlRequired)
      return
    }
    const doc = buildLinkDoc(address, title, description, t.knowledge.link)
    if (!doc) {
      console.error('[Knowledge] Invalid URL format:', address)
      return
    }
    try {
      await createKnowledgeDoc(doc)
      await onAdded()
      close()
    } catch (error) {
      console.error('Failed to add link:', error)
      window.alert(t.knowledge.link.addFailed)
    }
  }

  const field = 'border-input h-9 w-full rounded-md border bg-transparent px-3 text-sm outline-none disabled:opacity-50'
  return (
    <Dialog open={open} onOpenChange={(next) => (next ? onOpenChange(true) : close())}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{texts.title}</DialogTitle>
          <DialogDescription className="sr-only">{texts.urlPlaceholder}</DialogDescription>
        </DialogHeader>
        <label className="flex flex-col gap-1 text-sm">
          <span>
            {texts.urlLabel} <span className="text-destructive">*</span>
          </span>
          <div className="flex gap-2">
            <input
              className={field}
              value={address}
              placeholder={texts.urlPlaceholder}
              onChange={(event) => {
                setAddress(event.target.value)
                setFetchError('')
              }}
            />
            <Button variant="outline" disabled={!address.trim() || fetching} onClick={() => void fetchMetadata()}>
              {fetching && <Loader2 className="animate-spin" />}
              {fetching ? texts.fetching : texts.fetchButton}
            </Button>
          </div>
          {fetchError && (
            <span role="alert" className="text-destructive text-xs break-words">
              {fetchError}
            </span>
          )}
        </label>
        <label className="flex flex-col gap-1 text-sm">
          {texts.titleLabel}
          <input className={field} value={title} disabled={fetching} placeholder={texts.titlePlaceholder} onChange={(event) => setTitle(event.target.value)} />
        </label>
        <label className="flex flex-col gap-1 text-sm">
          {texts.descriptionLabel}
          <textarea
            rows={3}
            className="border-input w-full rounded-md border bg-transparent px-3 py-2 text-sm outline-none disabled:opacity-50"
            value={description}
            disabled={fetching}
            placeholder={texts.descriptionPlaceholder}
            onChange={(event) => setDescription(event.target.value)}
          />
        </label>
        <DialogFooter>
          <Button variant="outline" onClick={close}>
            {texts.cancel}
          </Button>
          <Button onClick={() => void add()}>{texts.add}</Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
