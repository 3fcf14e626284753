import { File, FileImage, FileText, Link2, Search } from 'lucide-react'
import { useEffect, useState } from 'react'
import { formatDate } from '../../../../i18n/dates'
import { useLanguage } from '../../../../i18n/LanguageProvider'
import { listKnowledgeDocs, type KnowledgeDocSummary } from '../../../../storage/database'
import { Button } from '../../../../components/ui/button'
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../../../../components/ui/dialog'
import { mergeClassNames } from '../../../../components/ui/merge-class-names'
import { formatKnowledgeSize } from '../../../../lib/file-utils'
import { filterKnowledgeDocs, type KnowledgeFilter } from './knowledge-files'

function DocIcon({ doc }: { doc: KnowledgeDocSummary }) {
  if (doc.content_type === 'image') return <FileImage className="size-4 text-purple-500" />
  if (doc.content_type === 'link') return <Link2 className="size-4 text-sky-500" />
  if (['pdf', 'word', 'excel', 'ppt', 'text'].includes(doc.content_type)) return <FileText className="size-4 text-blue-500" />
  return <File className="text-muted-foreground size-4" />
}

export function KnowledgePickerDialog({
  open,
  onClose,
  onSelect,
}: {
  open: boolean
  onClose: () => void
  onSelect: (docs: KnowledgeDocSummary[]) => void
}) {
  const { t, tt, language } = useLanguage()
  const [docs, setDocs] = useState<KnowledgeDocSummary[]>([])
  const [search, setSearch] = useState('')
  const [filter, setFilter] = useState<KnowledgeFilter>('all')
  const [selected, setSelected] = useState<Set<number>>(new Set())

  const [wasOpen, setWasOpen] = useState(open)
  if (open !== wasOpen) {
    setWasOpen(open)
    if (open) {
      setSearch('')
      setFilter('all')
      setSelected(new Set())
    }
  }

  useEffect(() => {
    if (!open) return
    let current = true
    listKnowledgeDocs().then(
      (list) => current && setDocs(list),
      (error: unknown) => console.error('[ChatInput] Failed to load knowledge documents:', error),
    )
    return () => {
      current = false
    }
  }, [open])

  const shown = filterKnowledgeDocs(docs, search, filter)
  const toggle = (id: number) =>
    setSelected((current) => {
      const next = new Set(current)
      if (next.has(id)) next.delete(id)
      else next.add(id)
      return next
    })
  const filters: { id: KnowledgeFilter; label: string }[] = [
    { id: 'all', label: t.home.allTypes },
    { id: 'images', label: t.home.images },
    { id: 'documents', label: t.home.documents },
    { id: 'links', label: '链接' },
  ]

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>{t.home.knowledgeFileSelector}</DialogTitle>
        </DialogHeader>
        <div className="flex flex-col gap-3">
          <div className="lumen-search">
            <Search className="text-muted-foreground size-4" />
            <input
              value={search}
              onChange={(event) => setSearch(event.target.value)}
              placeholder={t.home.searchFiles}
              className="w-full bg-transparent text-sm outline-none"
            />
          </div>
          <div className="flex gap-2" role="group" aria-label={t.home.filterByType}>
            {filters.map((entry) => (
              <button
                key={entry.id}
                type="button"
                aria-pressed={filter === entry.id}
                onClick={() => setFilter(entry.id)}
                className={mergeClassNames('rounded-full border px-3 py-1 text-xs', filter === entry.id ? 'border-primary text-primary' : 'border-border')}
              >
                {entry.label}
              </button>
            ))}
          </div>
          <div className="max-h-80 overflow-y-auto">
            {shown.length === 0 ? (
              <p className="text-muted-foreground py-8 text-center text-sm">{search || filter !== 'all' ? t.home.noMatchingFiles : t.home.noFilesInKnowledge}</p>
            ) : (
              shown.map((doc) => (
                <label key={doc.id} className="hover:bg-muted flex cursor-pointer items-center gap-3 rounded-md px-2 py-2 text-sm">
                  <input type="checkbox" checked={selected.has(doc.id)} onChange={() => toggle(doc.id)} />
                  <DocIcon doc={doc} />
                  <span className="min-w-0 flex-1 truncate">{doc.filename}</span>
                  <span className="text-muted-foreground text-xs">{formatKnowledgeSize(doc.file_size)}</span>
                  <span className="text-muted-foreground text-xs">{formatDate(doc.created_at, language)}</span>
                </label>
              ))
            )}
          </div>
        </div>
        <DialogFooter className="items-center sm:justify-between">
          <span className="text-muted-foreground text-xs">{selected.size ? tt('home.selectedCount', { count: selected.size }) : t.home.noFilesSelected}</span>
          <div className="flex gap-2">
            <Button variant="outline" onClick={onClose}>
              {t.common.cancel}
            </Button>
            <Button
              disabled={selected.size === 0}
              onClick={() => {
                onSelect(docs.filter((doc) => selected.has(doc.id)))
                onClose()
              }}
            >
              {t.home.selectFiles}
            </Button>
          </div>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
