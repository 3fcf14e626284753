import { ChevronDown, ChevronLeft, ChevronRight, ChevronUp, ExternalLink, MoveHorizontal, Search, ZoomIn, ZoomOut } from 'lucide-react'
import { getDocument, GlobalWorkerOptions, TextLayer, type PDFDocumentProxy, type PDFPageProxy, type RenderTask } from 'pdfjs-dist'
// The worker is a file of the application itself, served from its own origin.
import workerUrl from 'pdfjs-dist/build/pdf.worker.min.mjs?url'
import { useCallback, useEffect, useMemo, useRef, useState, type KeyboardEvent } from 'react'
import { useLanguage } from '../../../i18n/LanguageProvider'
import { TooltipProvider } from '../../../components/ui/tooltip'
import { PreviewError, PreviewLoading } from './PreviewStates'
import { ToolbarButton } from './ToolbarButton'
import './pdf-viewer.css'

GlobalWorkerOptions.workerSrc = workerUrl

const MIN_SCALE = 0.25
const MAX_SCALE = 5
const ZOOM_STEP = 1.25
// Room around the page when it is fitted to the panel's width.
const FIT_MARGIN = 32

type Zoom = { fit: true } | { fit: false; scale: number }

// Why a document did not open: pdf.js tells a file it cannot make sense of
// and one that wants a password apart from anything else.
type OpenFailure = { kind: 'damaged' } | { kind: 'password' } | { kind: 'other'; reason: string }

type Loaded = { status: 'loading' } | { status: 'error'; failure: OpenFailure } | { status: 'ready'; document: PDFDocumentProxy }

function openFailure(error: unknown): OpenFailure {
  const name = error instanceof Error || (typeof error === 'object' && error !== null) ? (error as { name?: unknown }).name : undefined
  if (name === 'PasswordException') return { kind: 'password' }
  if (name === 'InvalidPDFException') return { kind: 'damaged' }
  return { kind: 'other', reason: error instanceof Error ? error.message : String(error) }
}

// The files pdf.js fetches only when a document needs them (CMaps of CJK
// text, fonts a PDF names without embedding them, the JPEG 2000 and JBIG2
// decoders, colour profiles), packed with the program and served from its
// own origin. Absolute, because pdf.js may fetch them from its worker.
function dataFolders() {
  const folder = (name: string) => new URL(`/pdfjs/${name}/`, document.baseURI).href
  return {
    cMapUrl: folder('cmaps'),
    cMapPacked: true,
    standardFontDataUrl: folder('standard_fonts'),
    wasmUrl: folder('wasm'),
    iccUrl: folder('iccs'),
  }
}

// The most bytes of pixels an image of the document keeps once decoded: a
// larger one (a scanned or photographed page) is scaled down in pdf.js's
// worker, where it costs the page no frame, instead of on the page's thread
// in one step as it is drawn. Twice the screen's pixels still shows it
// sharp when fitted to the panel and a zoom step or two above.
function imageAreaLimit(): number {
  const ratio = window.devicePixelRatio || 1
  return Math.round(2 * window.screen.width * window.screen.height * ratio * ratio) * 4
}

function useDocument(bytes: Uint8Array): Loaded {
  const [loaded, setLoaded] = useState<{ bytes: Uint8Array; state: Loaded } | null>(null)
  useEffect(() => {
    // pdf.js hands its data to the worker; a copy keeps the caller's bytes.
    const task = getDocument({ data: bytes.slice(), isEvalSupported: false, useSystemFonts: true, canvasMaxAreaInBytes: imageAreaLimit(), ...dataFolders() })
    let current = true
    task.promise.then(
      (document) => current && setLoaded({ bytes, state: { status: 'ready', document } }),
      (error: unknown) => {
        console.error('[PDF Preview] Failed to open the document:', error)
        if (current) setLoaded({ bytes, state: { status: 'error', failure: openFailure(error) } })
      },
    )
    return () => {
      current = false
      // Ends the document's worker and everything it decoded.
      void task.destroy()
    }
  }, [bytes])
  return loaded && loaded.bytes === bytes ? loaded.state : { status: 'loading' }
}

// The text of every page, read once, for the search.
function usePageTexts(document: PDFDocumentProxy, wanted: boolean): string[] | null {
  const [texts, setTexts] = useState<{ document: PDFDocumentProxy; texts: string[] } | null>(null)
  useEffect(() => {
    if (!wanted || texts?.document === document) return
    let current = true
    void (async () => {
      const all: string[] = []
      for (let number = 1; number <= document.numPages; number += 1) {
        const page = await document.getPage(number)
        const content = await page.getTextContent()
        all.push(content.items.map((item) => ('str' in item ? item.str : '')).join(' '))
      }
      if (current) setTexts({ document, texts: all })
    })().catch((error: unknown) => console.error('[PDF Preview] Failed to read the text for search:', error))
    return () => {
      current = false
    }
  }, [document, wanted, texts])
  return texts?.document === document ? texts.texts : null
}

// Marks each occurrence of `query` (case ignored) inside the text layer's
// spans; a match that runs over two spans is not marked.
function markMatches(container: HTMLElement, query: string): void {
  const needle = query.toLocaleLowerCase()
  if (!needle) return
  for (const span of container.querySelectorAll('span')) {
    if (span.children.length > 0) continue
    const text = span.textContent ?? ''
    const lower = text.toLocaleLowerCase()
    if (!lower.includes(needle)) continue
    const pieces: Node[] = []
    let from = 0
    for (let at = lower.indexOf(needle); at >= 0; at = lower.indexOf(needle, from)) {
      if (at > from) pieces.push(document.createTextNode(text.slice(from, at)))
      const mark = document.createElement('mark')
      mark.className = 'lumen-pdf-match'
      mark.textContent = text.slice(at, at + needle.length)
      pieces.push(mark)
      from = at + needle.length
    }
    if (from < text.length) pieces.push(document.createTextNode(text.slice(from)))
    span.replaceChildren(...pieces)
  }
}

// Resolves at the next frame, so the work after it starts in a frame of
// its own.
function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()))
}

function PageView({
  document,
  number,
  zoom,
  width,
  query,
}: {
  document: PDFDocumentProxy
  number: number
  zoom: Zoom
  width: number
  query: string
}) {
  const { t } = useLanguage()
  const canvasRef = useRef<HTMLCanvasElement>(null)
  const textRef = useRef<HTMLDivElement>(null)
  const pageRef = useRef<HTMLDivElement>(null)
  const [failed, setFailed] = useState<{ document: PDFDocumentProxy; number: number } | null>(null)

  useEffect(() => {
    const canvas = canvasRef.current
    const text = textRef.current
    const holder = pageRef.current
    if (!canvas || !text || !holder) return
    let current = true
    let renderTask: RenderTask | null = null
    let textLayer: TextLayer | null = null
    let page: PDFPageProxy | null = null
    void (async () => {
      page = await document.getPage(number)
      if (!current) return
      const natural = page.getViewport({ scale: 1 })
      const scale = zoom.fit ? Math.max(MIN_SCALE, Math.min(MAX_SCALE, (width - FIT_MARGIN) / natural.width)) : zoom.scale
      const viewport = page.getViewport({ scale })
      const ratio = window.devicePixelRatio || 1
      canvas.width = Math.floor(viewport.width * ratio)
      canvas.height = Math.floor(viewport.height * ratio)
      canvas.style.width = `${Math.floor(viewport.width)}px`
      canvas.style.height = `${Math.floor(viewport.height)}px`
      holder.style.setProperty('--scale-factor', String(viewport.scale))
      text.replaceChildren()
      delete holder.dataset.drawn
      delete holder.dataset.textLayer
      // pdf.js draws in slices of a frame each; the text layer (one element
      // per run of text, laid out by measuring) follows in frames of its own
      // once the page is seen. pdf.js makes the canvas's context itself, one
      // drawn in memory: a context of the web view's own kind is drawn by
      // its GL renderer, which without a graphics card is the processor
      // again, one draw call of the page at a time and frames held up while
      // it catches up.
      renderTask = page.render({ canvas, viewport, transform: ratio === 1 ? undefined : [ratio, 0, 0, ratio, 0, 0] })
      await renderTask.promise
      if (!current) return
      holder.dataset.drawn = 'true'
      await nextFrame()
      if (!current) return
      textLayer = new TextLayer({ textContentSource: page.streamTextContent(), container: text, viewport })
      await textLayer.render()
      if (!current) return
      await nextFrame()
      if (!current) return
      markMatches(text, query)
      holder.dataset.textLayer = 'ready'
    })().catch((error: unknown) => {
      if (!current || (error instanceof Error && error.name === 'RenderingCancelledException')) return
      console.error('[PDF Preview] Failed to draw page', number, error)
      setFailed({ document, number })
    })
    return () => {
      current = false
      renderTask?.cancel()
      textLayer?.cancel()
      // What the page decoded for drawing goes with it.
      page?.cleanup()
    }
  }, [document, number, zoom, width, query])

  // A canvas keeps its pixels until it is collected, long after the page is
  // gone; emptied, it lets them go at once.
  useEffect(() => {
    const canvas = canvasRef.current
    return () => {
      if (!canvas) return
      canvas.width = 0
      canvas.height = 0
    }
  }, [])

  const failure = failed?.document === document && failed.number === number
  return (
    <div ref={pageRef} className={`lumen-pdf-page relative mx-auto bg-white shadow-md ${failure ? 'min-h-40 min-w-72' : ''}`} data-testid="pdf-page" data-page={number}>
      <canvas ref={canvasRef} className="block" />
      <div ref={textRef} className="textLayer" data-testid="pdf-text-layer" />
      {failure && (
        <div role="alert" className="text-destructive absolute inset-0 flex items-center justify-center bg-white/90 p-6 text-center text-sm" data-testid="pdf-page-failure">
          {t.preview.pdfPageFailed.replace('{page}', String(number))}
        </div>
      )}
    </div>
  )
}

function useWidth(element: HTMLElement | null): number {
  const [width, setWidth] = useState(0)
  useEffect(() => {
    if (!element) return
    // The observer reports the first size at once.
    const observer = new ResizeObserver(() => setWidth(element.clientWidth))
    observer.observe(element)
    return () => observer.disconnect()
  }, [element])
  return width
}

// A PDF drawn in the page with pdf.js: one page at a time on a canvas, with
// a text layer above it for selection and search, page navigation and zoom.
export default function PdfDocumentView({ bytes, name, onOpenExternal }: { bytes: Uint8Array; name: string; onOpenExternal?: () => void }) {
  const { t } = useLanguage()
  const loaded = useDocument(bytes)
  if (loaded.status === 'loading') return <PreviewLoading text="Loading PDF..." />
  if (loaded.status === 'error')
    return (
      <PreviewError
        name={name}
        error={
          loaded.failure.kind === 'password'
            ? t.preview.pdfPasswordProtected
            : loaded.failure.kind === 'damaged'
              ? t.preview.pdfDamaged
              : t.preview.pdfCannotOpen.replace('{reason}', loaded.failure.reason)
        }
        openLabel={onOpenExternal ? 'Open in System App' : undefined}
        onOpen={onOpenExternal}
      />
    )
  return <PdfDocumentPages key={loaded.document.fingerprints[0] ?? ''} document={loaded.document} onOpenExternal={onOpenExternal} />
}

function PdfDocumentPages({ document, onOpenExternal }: { document: PDFDocumentProxy; onOpenExternal?: () => void }) {
  const { t } = useLanguage()
  const [pageNumber, setPageNumber] = useState(1)
  const [pageText, setPageText] = useState('1')
  const [zoom, setZoom] = useState<Zoom>({ fit: true })
  const [query, setQuery] = useState('')
  const [searching, setSearching] = useState(false)
  const [scroller, setScroller] = useState<HTMLDivElement | null>(null)
  const width = useWidth(scroller)
  const texts = usePageTexts(document, searching)
  const count = document.numPages
  const trimmed = query.trim()

  const matchPages = useMemo(() => {
    if (!texts || !trimmed) return []
    const needle = trimmed.toLocaleLowerCase()
    return texts.flatMap((text, index) => (text.toLocaleLowerCase().includes(needle) ? [index + 1] : []))
  }, [texts, trimmed])

  const goTo = useCallback(
    (number: number) => {
      const next = Math.min(count, Math.max(1, number))
      setPageNumber(next)
      setPageText(String(next))
      scroller?.scrollTo({ top: 0 })
    },
    [count, scroller],
  )

  // The scale the fitted page has, so zooming goes on from what is shown.
  const [fitted, setFitted] = useState<{ page: number; width: number; scale: number } | null>(null)
  useEffect(() => {
    if (!zoom.fit || width <= 0) return
    let current = true
    document.getPage(pageNumber).then(
      (page) => {
        const scale = Math.max(MIN_SCALE, Math.min(MAX_SCALE, (width - FIT_MARGIN) / page.getViewport({ scale: 1 }).width))
        if (current) setFitted({ page: pageNumber, width, scale })
      },
      // The page view tells of a page that cannot be read.
      () => undefined,
    )
    return () => {
      current = false
    }
  }, [document, pageNumber, zoom, width])
  const shownScale = !zoom.fit ? zoom.scale : fitted && fitted.page === pageNumber && fitted.width === width ? fitted.scale : null

  const zoomBy = (factor: number) => {
    const base = shownScale ?? 1
    setZoom({ fit: false, scale: Math.max(MIN_SCALE, Math.min(MAX_SCALE, base * factor)) })
  }

  const matchAfter = (direction: 1 | -1): number | null => {
    if (!matchPages.length) return null
    return direction === 1
      ? matchPages.find((page) => page > pageNumber) ?? matchPages[0]
      : [...matchPages].reverse().find((page) => page < pageNumber) ?? matchPages[matchPages.length - 1]
  }

  // An Enter pressed before the pages' text has been read (a long document,
  // a busy machine) is kept and goes to the match once the text is there.
  const [waitingJump, setWaitingJump] = useState<{ direction: 1 | -1; query: string } | null>(null)
  if (texts && waitingJump) {
    setWaitingJump(null)
    const target = waitingJump.query === trimmed ? matchAfter(waitingJump.direction) : null
    if (target !== null) {
      setPageNumber(target)
      setPageText(String(target))
    }
  }

  const nextMatch = (direction: 1 | -1) => {
    const target = matchAfter(direction)
    if (target !== null) goTo(target)
  }

  const onSearchKey = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key !== 'Enter') return
    event.preventDefault()
    const direction = event.shiftKey ? -1 : 1
    if (!texts) {
      setWaitingJump({ direction, query: trimmed })
      return
    }
    nextMatch(direction)
  }

  const matchText = !trimmed || !texts ? '' : matchPages.length === 0 ? t.preview.pdfNoMatches : matchPages.length === 1 ? t.preview.pdfMatchPage : t.preview.pdfMatchPages.replace('{count}', String(matchPages.length))

  return (
    <TooltipProvider>
      <div className="flex h-full min-h-0 flex-col" data-testid="pdf-preview">
        <div className="border-border flex flex-wrap items-center gap-1 border-b px-2 py-1 text-xs">
          <ToolbarButton label={t.preview.pdfPreviousPage} onClick={() => goTo(pageNumber - 1)}>
            <ChevronLeft className="size-4" />
          </ToolbarButton>
          <input
            aria-label={t.preview.pdfPageNumber}
            className="border-border w-10 rounded border px-1 py-0.5 text-center"
            value={pageText}
            inputMode="numeric"
            onChange={(event) => setPageText(event.target.value)}
            onBlur={() => setPageText(String(pageNumber))}
            onKeyDown={(event) => {
              if (event.key !== 'Enter') return
              const wanted = Number.parseInt(pageText, 10)
              if (Number.isFinite(wanted)) goTo(wanted)
              else setPageText(String(pageNumber))
            }}
          />
          <span className="text-muted-foreground" data-testid="pdf-page-count">
            / {count}
          </span>
          <ToolbarButton label={t.preview.pdfNextPage} onClick={() => goTo(pageNumber + 1)}>
            <ChevronRight className="size-4" />
          </ToolbarButton>
          <span className="bg-border mx-1 h-4 w-px" />
          <ToolbarButton label={t.preview.pdfZoomOut} onClick={() => zoomBy(1 / ZOOM_STEP)}>
            <ZoomOut className="size-4" />
          </ToolbarButton>
          <span className="text-muted-foreground w-10 text-center tabular-nums" data-testid="pdf-zoom">
            {shownScale === null ? '' : `${Math.round(shownScale * 100)}%`}
          </span>
          <ToolbarButton label={t.preview.pdfZoomIn} onClick={() => zoomBy(ZOOM_STEP)}>
            <ZoomIn className="size-4" />
          </ToolbarButton>
          <ToolbarButton label={t.preview.pdfFitWidth} onClick={() => setZoom({ fit: true })}>
            <MoveHorizontal className="size-4" />
          </ToolbarButton>
          <span className="bg-border mx-1 h-4 w-px" />
          <label className="border-border flex min-w-0 items-center gap-1 rounded border px-1.5 py-0.5">
            <Search className="text-muted-foreground size-3.5 shrink-0" aria-hidden />
            <input
              type="search"
              aria-label={t.preview.pdfSearch}
              placeholder={t.preview.pdfSearch}
              className="w-28 min-w-0 bg-transparent outline-none"
              value={query}
              onFocus={() => setSearching(true)}
              onChange={(event) => {
                setSearching(true)
                setQuery(event.target.value)
              }}
              onKeyDown={onSearchKey}
            />
          </label>
          <ToolbarButton label={t.preview.pdfPreviousMatch} onClick={() => nextMatch(-1)}>
            <ChevronUp className="size-4" />
          </ToolbarButton>
          <ToolbarButton label={t.preview.pdfNextMatch} onClick={() => nextMatch(1)}>
            <ChevronDown className="size-4" />
          </ToolbarButton>
          <span className="text-muted-foreground truncate" data-testid="pdf-matches" aria-live="polite">
            {matchText}
          </span>
          {onOpenExternal && (
            <span className="ml-auto">
              <ToolbarButton label="Open in System App" onClick={onOpenExternal}>
                <ExternalLink className="size-4" />
              </ToolbarButton>
            </span>
          )}
        </div>
        <div ref={setScroller} className="bg-muted/40 min-h-0 flex-1 overflow-auto p-4" data-testid="pdf-scroller">
          {width > 0 && <PageView document={document} number={pageNumber} zoom={zoom} width={width} query={trimmed} />}
        </div>
      </div>
    </TooltipProvider>
  )
}
