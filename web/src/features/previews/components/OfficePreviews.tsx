import { ChevronLeft, ChevronRight, FileSpreadsheet, FileText, Presentation } from 'lucide-react'
import { useState, useSyncExternalStore } from 'react'
import { mergeClassNames } from '../../../components/ui/merge-class-names'
import type { Artifact } from '../../../lib/artifact'
import { openFileWithSystem } from '../../../services/open-file'
import { parseDocx, type DocxParagraph, type SheetData } from '../model/office-parsers'
import { FileTooLargeView, PreviewError, PreviewLoading } from './PreviewStates'
import { openWorkbook, type LiveWorkbook } from '../model/spreadsheet-parse'
import { usePreviewLoad } from '../hooks/use-preview-bytes'
import { useOwnTexts } from '../../../i18n/own-texts'
import { ARIA_TEXTS } from '../../../i18n/aria-texts'
import { useLanguage } from '../../../i18n/LanguageProvider'
import { VirtualTable } from './VirtualTable'
import { StillImage } from './StillImage'
import { openPresentation, type LivePresentation } from '../model/presentation-open'

function openArtifact(artifact: Artifact): () => void {
  return () => {
    if (artifact.path) void openFileWithSystem(artifact.path)
  }
}

const HEADING_CLASSES = ['', 'text-3xl font-bold', 'text-2xl font-semibold', 'text-xl font-semibold', 'text-lg font-semibold']

function DocxParagraphView({ paragraph }: { paragraph: DocxParagraph }) {
  if (paragraph.isHeading || paragraph.style.toLowerCase().includes('title')) {
    const level = paragraph.headingLevel ?? (paragraph.style.toLowerCase().includes('title') ? 1 : 2)
    return (
      <div role="heading" aria-level={level} className={mergeClassNames('mt-4 mb-2', HEADING_CLASSES[Math.min(Math.max(level, 1), 4)])}>
        {paragraph.text}
      </div>
    )
  }
  return (
    <p className={mergeClassNames('mb-3 leading-relaxed', paragraph.isBold && 'font-bold', paragraph.isItalic && 'italic')}>{paragraph.text}</p>
  )
}

export function DocxPreview({ artifact }: { artifact: Artifact }) {
  const state = usePreviewLoad(artifact.path, 'DOCX', '[DOCX Preview]', 'No DOCX file path available', parseDocx)
  if (state.status === 'loading') return <PreviewLoading text="Loading document..." />
  if (state.status === 'tooLarge')
    return <FileTooLargeView artifact={artifact} fileSize={state.size} icon={<FileText className="size-10" />} onOpenExternal={openArtifact(artifact)} />
  if (state.status === 'error' || state.value.length === 0) {
    const error = state.status === 'error' ? state.error : 'No content available'
    return <PreviewError name={artifact.name} error={error} openLabel="Open in Word" onOpen={openArtifact(artifact)} />
  }
  return (
    <div className="h-full overflow-auto p-6" data-testid="docx-preview">
      <div className="mx-auto max-w-[48rem]">
        {state.value.map((paragraph, index) => (
          <DocxParagraphView key={index} paragraph={paragraph} />
        ))}
        <div className="mt-6 border-t pt-2 text-xs text-muted-foreground">{state.value.length} paragraphs</div>
      </div>
    </div>
  )
}

function SheetTable({ sheet, complete }: { sheet: SheetData; complete: boolean }) {
  const { t } = useLanguage()
  if (sheet.data.length === 0) return <div className="p-6 text-sm text-muted-foreground">Empty sheet</div>
  const header = sheet.data[0]
  const rows = sheet.data.length - 1
  return (
    <VirtualTable
      header={header}
      rowCount={rows}
      rowAt={(index) => sheet.data[index + 1]}
      rowLabel={(index) => String(index + 2)}
      footer={complete ? `${sheet.data.length} rows × ${header.length} columns` : t.preview.tableRowsAtLeast.replace('{count}', rows.toLocaleString())}
    />
  )
}

const closeWorkbook = (book: LiveWorkbook) => book.dispose()
const noWorkbook = () => () => undefined

export function ExcelPreview({ artifact }: { artifact: Artifact }) {
  const state = usePreviewLoad(artifact.path, 'Excel', '[Excel Preview]', 'No Excel file path available', (bytes) => openWorkbook(bytes), closeWorkbook)
  const book = state.status === 'ready' ? state.value : null
  const read = useSyncExternalStore(book ? (listener) => book.subscribe(listener) : noWorkbook, () => book?.state() ?? null)
  const [selected, setSelected] = useState(0)
  if (state.status === 'loading') return <PreviewLoading text="Loading Excel..." />
  if (state.status === 'tooLarge')
    return <FileTooLargeView artifact={artifact} fileSize={state.size} icon={<FileSpreadsheet className="size-10" />} onOpenExternal={openArtifact(artifact)} />
  if (state.status === 'error' || !read || read.error || read.sheets.length === 0) {
    const error = state.status === 'error' ? state.error : (read?.error ?? 'No data available')
    return <PreviewError name={artifact.name} error={error} openLabel="Open in Excel" onOpen={openArtifact(artifact)} />
  }
  const sheets = read.sheets
  const sheet = sheets[Math.min(selected, sheets.length - 1)]
  return (
    <div className="flex h-full flex-col" data-testid="excel-preview">
      {sheets.length > 1 && (
        <div className="flex gap-1 border-b px-2 py-1" role="tablist">
          {sheets.map((candidate, index) => (
            <button
              key={candidate.name}
              role="tab"
              aria-selected={candidate === sheet}
              className={mergeClassNames('rounded px-3 py-1 text-sm', candidate === sheet ? 'bg-accent font-medium' : 'text-muted-foreground')}
              onClick={() => setSelected(index)}
            >
              {candidate.name}
            </button>
          ))}
        </div>
      )}
      <SheetTable key={sheet.name} sheet={sheet} complete={read.complete} />
    </div>
  )
}

// A slide's thumbnail is 6rem wide, shown cropped to its box: this many
// pixels keep it sharp on a dense screen.
const THUMBNAIL_PIXELS = 384

const closePresentation = (presentation: LivePresentation) => presentation.dispose()
const noPresentation = () => () => undefined

export function PptxPreview({ artifact }: { artifact: Artifact }) {
  const ariaTexts = useOwnTexts(ARIA_TEXTS)
  const state = usePreviewLoad(
    artifact.path,
    'PPTX',
    '[PPTX Preview]',
    'No PPTX file path available',
    (bytes) => openPresentation(bytes),
    closePresentation,
  )
  const presentation = state.status === 'ready' ? state.value : null
  const read = useSyncExternalStore(presentation ? (listener) => presentation.subscribe(listener) : noPresentation, () => presentation?.state() ?? null)
  const [current, setCurrent] = useState(0)
  if (state.status === 'loading') return <PreviewLoading text="Loading presentation..." />
  if (state.status === 'tooLarge')
    return <FileTooLargeView artifact={artifact} fileSize={state.size} icon={<Presentation className="size-10" />} onOpenExternal={openArtifact(artifact)} />
  if (state.status === 'error' || !read || read.error || read.slides.length === 0) {
    const error = state.status === 'error' ? state.error : (read?.error ?? 'No slides available')
    return <PreviewError name={artifact.name} error={error} openLabel="Open in PowerPoint" onOpen={openArtifact(artifact)} />
  }
  const slides = read.slides
  const index = Math.min(current, slides.length - 1)
  const slide = slides[index]
  return (
    <div className="flex h-full flex-col items-center gap-3 overflow-auto p-4" data-testid="pptx-preview">
      <div className="relative aspect-video w-full max-w-[56rem] overflow-hidden rounded-lg border bg-background shadow">
        {slide.imageUrl ? (
          <>
            <StillImage src={slide.imageUrl} alt={slide.title} className="h-full w-full object-contain" />
            <div className="absolute inset-x-0 bottom-0 bg-gradient-to-t from-black/80 to-transparent p-4 text-lg font-semibold text-white">
              {slide.title}
            </div>
          </>
        ) : (
          <div className="h-full overflow-auto p-8">
            <div className="mb-4 text-2xl font-bold">{slide.title}</div>
            {slide.content.map((text, at) => (
              <p key={at} className="mb-2">
                {text}
              </p>
            ))}
          </div>
        )}
        <div className="absolute top-2 right-3 rounded bg-black/50 px-2 text-xs text-white">
          {index + 1} / {read.count}
        </div>
      </div>
      <div className="flex items-center gap-3">
        <button aria-label={ariaTexts.previousSlide} disabled={index === 0} onClick={() => setCurrent(index - 1)} className="rounded p-1 disabled:opacity-40">
          <ChevronLeft className="size-5" />
        </button>
        <button
          aria-label={ariaTexts.nextSlide}
          disabled={index === slides.length - 1}
          onClick={() => setCurrent(index + 1)}
          className="rounded p-1 disabled:opacity-40"
        >
          <ChevronRight className="size-5" />
        </button>
      </div>
      <div className="flex max-w-full gap-2 overflow-x-auto pb-2">
        {slides.map((thumb, at) => (
          <button
            key={thumb.index}
            onClick={() => setCurrent(at)}
            aria-label={ariaTexts.slide(thumb.index)}
            className={mergeClassNames('aspect-video w-24 shrink-0 overflow-hidden rounded border text-[10px]', at === index && 'ring-2 ring-primary')}
          >
            {thumb.imageUrl ? <StillImage src={thumb.imageUrl} alt="" className="h-full w-full object-cover" maxWidth={THUMBNAIL_PIXELS} /> : <span className="p-1">{thumb.title}</span>}
          </button>
        ))}
      </div>
    </div>
  )
}
