import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentProps, type ReactElement, type ReactNode } from 'react'
import type { Components } from 'react-markdown'
import { mergeClassNames } from '../ui/merge-class-names'
import { FileReferenceCard } from './FileReferenceCard'
import { extractFileReferences, stripFileReferenceLines, type FileReference } from './file-references'
import { createMarkdownSplitter, type MarkdownSegment } from './markdown-segments'
import { MathFormula, NEAR_BLOCK } from './MathFormula'
import { openExternalLink } from './open-link'
import { elementsOf } from './piece-elements'
import { parseInWorker } from './piece-parsing'
import { classesOf, pieceTree, type HastNode, type PieceOptions } from './piece-tree'
import { nextRange, pieceAt, pieceOffsets, piecesIn, type PieceRange, type PieceTarget } from './piece-window'
import { runInSlices } from './step-scheduler'

export const MARKDOWN_COMPONENTS: Components = {
  pre: ({ children }) => <pre className="bg-muted overflow-x-auto rounded-lg p-4">{children}</pre>,
  code: ({ className, children }: ComponentProps<'code'>) =>
    className?.includes('language-') ? (
      <code className={className}>{children}</code>
    ) : (
      <code className="bg-muted rounded px-1.5 py-0.5 text-[0.9em] before:content-none after:content-none">{children}</code>
    ),
  table: ({ children }) => (
    <div className="overflow-x-auto">
      <table className="border-border w-full border-collapse border">{children}</table>
    </div>
  ),
  th: ({ children }) => <th className="border-border bg-muted border px-3 py-1.5 text-left">{children}</th>,
  td: ({ children }) => <td className="border-border border px-3 py-1.5">{children}</td>,
  a: ({ href, children }) => (
    <a
      href={href}
      className="text-primary cursor-pointer underline-offset-2 hover:underline"
      onClick={(event) => {
        event.preventDefault()
        void openExternalLink(href)
      }}
    >
      {children}
    </a>
  ),
}

// A long text is drawn in pieces, and only the pieces near the view are in
// the page: the others are spacers of their height (see piece-window.ts).
// The first piece is parsed and drawn at once; the pieces the view comes
// near are parsed by the parser's worker (or, without one, in time-boxed
// slices between frames) and drawn at most a few dozen lines a frame. So
// the first screen never waits for the whole text, no frame waits for more
// than a slice and the style and layout of those lines, and a long text
// costs the page a few screens of it.
//
// Pixels drawn beyond each edge of the view, and how far from it a drawn
// piece may be before it is let go.
const NEAR_VIEW = 1500
const KEEP_VIEW = 3000
// Pieces parsed ahead of those near the view, and the lines one frame adds
// (a piece longer than that comes alone).
const PARSE_AHEAD = 8
const LINES_PER_FRAME = 40
const LINE_HEIGHT = 24
// The space above a piece that does not carry a list on (a paragraph's
// space of the prose's 14 px text), as its guessed height counts it.
const PIECE_GAP = 16

const textOf = (node: HastNode | undefined): string =>
  !node ? '' : node.type === 'text' ? (node.value ?? '') : (node.children ?? []).map(textOf).join('')

const MESSAGE_COMPONENTS: Components = {
  ...MARKDOWN_COMPONENTS,
  code: (props) => {
    const node = (props as { node?: HastNode }).node
    const classes = node ? classesOf(node) : []
    const display = classes.includes('math-display')
    if (node && (display || classes.includes('math-inline')))
      return <MathFormula tex={textOf(node)} display={display} index={Number(node.properties?.dataMathIndex ?? 0)} />
    const Code = MARKDOWN_COMPONENTS.code as (props: ComponentProps<'code'>) => ReactNode
    return Code(props)
  },
}

const elementsOfPiece = (tree: HastNode) => elementsOf(tree, MESSAGE_COMPONENTS as Parameters<typeof elementsOf>[1])

function renderPiece(text: string, options: PieceOptions): ReactElement {
  return elementsOfPiece(pieceTree(text, options))
}

// A message's parsed pieces by text and options, so a piece parsed in the
// background is drawn without parsing it again. Oldest entries go first once
// there are more than the message's pieces.
class PieceCache {
  private readonly parsed = new Map<string, ReactElement>()
  // Pieces with the parser's worker, and those it could not parse (the page
  // parses them).
  private readonly asked = new Set<string>()
  private readonly here = new Set<string>()

  private static key(text: string, options: PieceOptions): string {
    return `${options.mathBefore}:${options.continuesList ? 1 : 0}${options.listContinues ? 1 : 0}:${text}`
  }

  has(text: string, options: PieceOptions): boolean {
    return this.parsed.has(PieceCache.key(text, options))
  }

  get(text: string, options: PieceOptions): ReactElement {
    const key = PieceCache.key(text, options)
    let element = this.parsed.get(key)
    if (element === undefined) {
      element = renderPiece(text, options)
      this.parsed.set(key, element)
    }
    return element
  }

  // Has the parser's worker parse a piece not parsed yet; `arrived` is
  // called once it is in the cache (or is for the page to parse after all).
  // 'unavailable' when the page must parse it itself now.
  request(text: string, options: PieceOptions, arrived: () => void): 'asked' | 'busy' | 'unavailable' {
    const key = PieceCache.key(text, options)
    if (this.asked.has(key)) return 'asked'
    if (this.here.has(key)) return 'unavailable'
    const asked = parseInWorker(text, options, (tree) => {
      this.asked.delete(key)
      if (tree === null) this.here.add(key)
      else if (!this.parsed.has(key)) this.parsed.set(key, elementsOfPiece(tree))
      arrived()
    }, arrived)
    if (asked === 'asked') this.asked.add(key)
    return asked
  }

  trim(keep: number): void {
    if (this.parsed.size <= 2 * keep + 16) return
    for (const key of this.parsed.keys()) {
      if (this.parsed.size <= keep + 16) break
      this.parsed.delete(key)
    }
    if (this.here.size > keep + 16) this.here.clear()
  }
}

// A drawn piece is laid out as soon as it is drawn (it is near the view),
// so formulas typeset in it cost the frame that got them, as their share
// per frame intends, not the frame that scrolls them into view. A piece is
// its own formatting context: one that changes lays out that piece alone,
// and the space between two pieces is set here, inside the piece's box,
// where its measured height counts it: a paragraph's between blocks, none
// inside a list that goes on (its items keep their own). Its painting is
// clipped to its own box, and a list's numbers and bullets hang left of the
// list's text, beyond the list's own indent when the number is long: every
// piece reaches that far into the margin on its left, with as much padding,
// so its text stays where it was and its markers (up to four digits) are
// inside the box that clips them. Its formulas are typeset once the piece
// comes near the view.
const MARKER_ROOM = '-ml-8 pl-8'
const PIECE_CLASS = `[contain:content] ${MARKER_ROOM} [&>:first-child]:mt-0 [&>:last-child]:mb-0`
const GAP_CLASS = 'pt-[1.1428571em]'
const CONTINUING_PIECE_CLASS = `[contain:content] ${MARKER_ROOM} [&>:last-child]:mb-0 [&>:first-child>li:first-child]:mt-0`

const Piece = memo(function Piece({
  index,
  text,
  cache,
  gap,
  watch,
  ...options
}: { index: number; text: string; cache: PieceCache; gap: boolean; watch: (element: HTMLDivElement) => () => void } & PieceOptions) {
  return (
    <div
      ref={watch}
      data-piece={index}
      className={options.continuesList ? CONTINUING_PIECE_CLASS : gap ? `${PIECE_CLASS} ${GAP_CLASS}` : PIECE_CLASS}
      {...{ [NEAR_BLOCK]: '' }}
    >
      {cache.get(text, options)}
    </div>
  )
})

interface PreparedPiece {
  segment: MarkdownSegment
  references: FileReference[]
  lines: number
}

function lineCount(text: string): number {
  let lines = 1
  for (let at = text.indexOf('\n'); at >= 0; at = text.indexOf('\n', at + 1)) lines++
  return lines
}

// Each piece's file references, found once per piece text.
function usePieces(content: string) {
  const [split] = useState(createMarkdownSplitter)
  const [found] = useState(() => new Map<string, PreparedPiece>())
  return useMemo(() => {
    const seen = new Map<string, PreparedPiece>()
    const pieces: PreparedPiece[] = split(content).map((segment) => {
      const known = found.get(segment.text)
      const piece =
        known && known.segment === segment
          ? known
          : { segment, references: known?.references ?? extractFileReferences(segment.text), lines: known?.lines ?? lineCount(segment.text) }
      seen.set(segment.text, piece)
      return piece
    })
    found.clear()
    for (const [text, piece] of seen) found.set(text, piece)
    const references = new Map<string, FileReference>()
    for (const piece of pieces) for (const reference of piece.references) if (!references.has(reference.path)) references.set(reference.path, reference)
    return { pieces, references: [...references.values()] }
  }, [content, split, found])
}

// The text of a piece without the lines its cards replace, each worked out
// once for the current set of references.
function useStrippedText(pieces: readonly PreparedPiece[], references: readonly FileReference[]): (index: number) => string {
  const [texts] = useState(() => new Map<string, string>())
  return useMemo(() => {
    const signature = references.map((reference) => reference.path).join('\n')
    if (texts.size > 4 * pieces.length + 16) texts.clear()
    return (index: number) => {
      const text = pieces[index].segment.text
      if (!references.length) return text
      const key = `${signature}\u0000${text}`
      let stripped = texts.get(key)
      if (stripped === undefined) {
        stripped = stripFileReferenceLines(text, references)
        texts.set(key, stripped)
      }
      return stripped
    }
  }, [pieces, references, texts])
}

// A piece's options, which only depend on the pieces (never on which are
// drawn), so a drawn piece is never drawn again while others come and go.
function optionsOf(pieces: readonly PreparedPiece[], index: number): PieceOptions {
  const { segment } = pieces[index]
  return { mathBefore: segment.mathBefore, continuesList: segment.continuesList, listContinues: !!pieces[index + 1]?.segment.continuesList }
}

const hasGap = (pieces: readonly PreparedPiece[], index: number) => index > 0 && !pieces[index].segment.continuesList

// A piece's height as last drawn, for the piece text it was drawn with.
interface Measured {
  segment: MarkdownSegment
  height: number
}

// Where the pieces stand: what the background slices, the scroll handler
// and the size observer read, as of the last commit.
interface PieceState {
  pieces: readonly PreparedPiece[]
  textAt: (index: number) => string
  drawn: PieceRange
  // A larger range is on its way, or the frame that draws the last one has
  // not begun: the next must wait.
  pending: boolean
  // What is near the view, once the view has been read (always the whole
  // text when there is no view to follow).
  target: PieceTarget | null
  // The piece at the top of the view when it lies inside this text, else
  // -1: a change of height above it is undone by scrolling.
  anchor: number
}

// Assistant text: cards for the local paths it names, then the rest as
// Markdown. Raw HTML in the text is shown as text, never rendered. A long
// text is drawn in pieces, the first one first and then those near the
// view. `fullLength`, when `content` is only the first lines of a longer
// text, keeps room below them for the rest, as many lines as the same
// share of the whole.
export function MarkdownMessage({ content, className, fullLength }: { content: string; className?: string; fullLength?: number }) {
  const { pieces, references } = usePieces(content)
  const [cache] = useState(() => new PieceCache())
  const [range, setRange] = useState<PieceRange>({ start: 0, end: 1 })
  const [measured] = useState(() => new Map<number, Measured>())
  const textAt = useStrippedText(pieces, references)
  const count = pieces.length
  const start = Math.min(range.start, count)
  const end = Math.min(Math.max(range.end, start), count)

  // Pokes the background slices after a change of what is near the view or
  // of the text; set up once the text's box is there.
  const kick = useRef<() => void>(() => {})
  // Reads the view again first (the text changed under it), then pokes them.
  const refresh = useRef<() => void>(() => {})
  const state = useRef<PieceState>({ pieces, textAt, drawn: { start, end }, pending: false, target: null, anchor: -1 })
  useLayoutEffect(() => {
    Object.assign(state.current, { pieces, textAt })
  }, [pieces, textAt])
  useLayoutEffect(() => {
    const current = state.current
    current.drawn = { start, end }
    current.pending = true
    const frame = requestAnimationFrame(() => {
      if (current.drawn.start !== start || current.drawn.end !== end) return
      current.pending = false
      kick.current()
    })
    return () => cancelAnimationFrame(frame)
  }, [start, end])

  // The height each piece takes (or is guessed to take) in the page.
  const [heightOf] = useState(() => (list: readonly PreparedPiece[], index: number) => {
    const known = measured.get(index)
    const piece = list[index]
    return known && known.segment === piece.segment ? known.height : piece.lines * LINE_HEIGHT + (hasGap(list, index) ? PIECE_GAP : 0)
  })

  // The drawn pieces, watched for their sizes once there is an observer;
  // kept stable, so a drawn piece is not drawn again for it.
  const watched = useRef({ elements: new Set<HTMLDivElement>(), observer: null as ResizeObserver | null })
  const [watch] = useState(() => (element: HTMLDivElement) => {
    const pieces = watched.current
    pieces.elements.add(element)
    pieces.observer?.observe(element, { box: 'border-box' })
    return () => {
      pieces.elements.delete(element)
      pieces.observer?.unobserve(element)
    }
  })

  const [prose, setProse] = useState<HTMLDivElement | null>(null)
  // A text of one piece has nothing to draw after it, and no view to follow.
  const comes = fullLength !== undefined && content.length > 0 && fullLength > content.length
  const inPieces = count > 1 || comes
  useEffect(() => {
    if (!prose || !inPieces) return
    const current = state.current
    const box = prose.closest<HTMLElement>('[data-scroll-root]')
    // Without a box to follow (a test page), the whole text is near.
    const follows = box !== null && typeof ResizeObserver !== 'undefined'
    const targetOf = (): PieceTarget | null => {
      const count = current.pieces.length
      if (!follows) return { near: { start: 0, end: count }, keep: { start: 0, end: count }, view: 0 }
      return current.target
    }
    let stop: (() => void) | null = null
    let parsedFor: readonly PreparedPiece[] | null = null
    const work = (deadline: number): boolean => {
      const target = targetOf()
      const { pieces, textAt, drawn, pending } = current
      if (!target || pieces.length === 0) return false
      // The pieces near the view are parsed from the view outwards, then a
      // few below them.
      const ready = (index: number) => cache.has(textAt(index), optionsOf(pieces, index))
      const ahead = Math.min(pieces.length, target.near.end + PARSE_AHEAD)
      let parsed = true
      // Pieces are asked of the parser's worker where there is one, and the
      // slices stop while only its answers are awaited: each one that comes
      // back starts them again.
      let awaiting = false
      const parse = (index: number) => {
        const text = textAt(index)
        const options = optionsOf(pieces, index)
        if (!cache.has(text, options)) {
          const asked = cache.request(text, options, arrived)
          awaiting ||= asked !== 'unavailable'
          if (asked === 'asked') return true
          if (asked === 'busy') return false
          cache.get(text, options)
        }
        return performance.now() < deadline
      }
      const view = Math.min(Math.max(target.view, target.near.start), ahead)
      if (parsedFor !== pieces) {
        parsed = false
        let at = view
        while (at < ahead && parse(at)) at++
        if (at >= ahead) {
          at = view - 1
          while (at >= target.near.start && parse(at)) at--
          parsed = at < target.near.start
        }
      }
      parsed &&= !awaiting
      const more = !parsed && !awaiting
      // Waiting for the frame that draws the last step: that frame starts
      // the slices again, none spins meanwhile.
      if (pending) return more
      // While the reader selects text in it, nothing drawn is let go: the
      // selection's ends stay in the page.
      const selection = document.getSelection()
      const selecting = !!selection && !selection.isCollapsed && (prose.contains(selection.anchorNode) || prose.contains(selection.focusNode))
      const keep = selecting ? { start: Math.min(target.keep.start, drawn.start), end: Math.max(target.keep.end, drawn.end) } : target.keep
      const next = nextRange(drawn, { ...target, keep }, ready, (index) => pieces[index].lines, LINES_PER_FRAME)
      if (next.start !== drawn.start || next.end !== drawn.end) {
        current.pending = true
        setRange(next)
        return true
      }
      if (parsed) parsedFor = pieces
      return more
    }
    const arrived = () => kick.current()
    kick.current = () => {
      parsedFor = null
      stop ??= runInSlices((deadline) => {
        if (work(deadline)) return true
        stop = null
        return false
      })
    }
    if (!follows) {
      refresh.current = kick.current
      kick.current()
      return () => {
        stop?.()
        refresh.current = kick.current = () => {}
      }
    }

    // Reads where the view is over the pieces: what is near it and the
    // piece at its top.
    const aim = () => {
      const { pieces } = current
      const offsets = pieceOffsets(pieces.length, (index) => heightOf(pieces, index))
      const top = box.getBoundingClientRect().top - prose.getBoundingClientRect().top
      const bottom = top + box.clientHeight
      current.target = {
        near: piecesIn(offsets, top - NEAR_VIEW, bottom + NEAR_VIEW),
        keep: piecesIn(offsets, top - KEEP_VIEW, bottom + KEEP_VIEW),
        view: pieceAt(offsets, top),
      }
      current.anchor = top > 0 && top < offsets[pieces.length] ? pieceAt(offsets, top) : -1
    }
    let frame = 0
    const update = () => {
      frame = 0
      aim()
      kick.current()
    }
    const schedule = () => {
      if (!frame) frame = requestAnimationFrame(update)
    }
    // The view is first read in the frame after the one that shows the
    // first piece, so nothing holds that one or the frame that follows it.
    frame = requestAnimationFrame(() => {
      frame = requestAnimationFrame(update)
    })
    box.addEventListener('scroll', schedule, { passive: true })
    kick.current = ((start) => () => {
      if (current.target) start()
      else schedule()
    })(kick.current)
    refresh.current = schedule

    // A piece drawn or changed: its height is taken, and when it lies above
    // the piece at the top of the view, the view is scrolled by as much, so
    // what the reader looks at stays where it is.
    const reported = new WeakSet<Element>()
    const observer = new ResizeObserver((entries) => {
      const { pieces } = current
      let shift = 0
      let changed = false
      for (const entry of entries) {
        const element = entry.target as HTMLElement
        if (element === box) {
          changed = true
          continue
        }
        const index = Number(element.dataset.piece)
        const piece = pieces[index]
        if (!element.isConnected || !piece) continue
        const height = entry.borderBoxSize?.[0]?.blockSize ?? element.getBoundingClientRect().height
        // What the page held for it until now: its last size, or what its
        // spacer held before it was drawn.
        const before = reported.has(element) ? (measured.get(index)?.height ?? heightOf(pieces, index)) : heightOf(pieces, index)
        reported.add(element)
        measured.set(index, { segment: piece.segment, height })
        if (height === before) continue
        changed = true
        if (index < current.anchor) shift += height - before
      }
      // The message list's own observer has run before this one (it was made
      // in a layout effect, this one in a passive effect after it) and saw
      // this text's row where it was; it reads the view again on the scroll.
      if (Math.abs(shift) >= 1) box.scrollTop += shift
      // Until the view is first read (a frame after the one that shows the
      // first piece), sizes are only taken: the first report comes in the
      // frame that draws the first piece, and slices begun there would hold
      // the frame that shows it.
      if (changed && current.target) {
        aim()
        kick.current()
      }
    })
    const pieceElements = watched.current
    pieceElements.observer = observer
    observer.observe(box)
    for (const element of pieceElements.elements) observer.observe(element, { box: 'border-box' })
    return () => {
      stop?.()
      if (frame) cancelAnimationFrame(frame)
      box.removeEventListener('scroll', schedule)
      observer.disconnect()
      pieceElements.observer = null
      refresh.current = kick.current = () => {}
    }
  }, [prose, inPieces, cache, heightOf, measured])

  // A new or longer text: what is near the view is worked out again.
  useEffect(() => refresh.current(), [pieces, textAt])

  useEffect(() => cache.trim(pieces.length), [cache, pieces])

  // Spacers stand for what is not drawn.
  const partial = start > 0 || end < count || comes
  let above = 0
  let below = 0
  if (partial) {
    for (let i = 0; i < start; i++) above += heightOf(pieces, i)
    for (let i = end; i < count; i++) below += heightOf(pieces, i)
  }
  if (comes) {
    let lines = 0
    for (const piece of pieces) lines += piece.lines
    below += Math.round((lines * (fullLength - content.length)) / content.length) * LINE_HEIGHT
  }
  const drawn: ReactNode[] = []
  let hasText = partial
  for (let index = start; index < end; index++) {
    const text = textAt(index)
    if (text.trim() !== '') hasText = true
    drawn.push(
      <Piece key={index} index={index} text={text} cache={cache} gap={hasGap(pieces, index)} watch={watch} {...optionsOf(pieces, index)} />,
    )
  }
  return (
    <div className={mergeClassNames('flex w-full min-w-0 flex-col gap-2', className)}>
      {references.length > 0 && (
        <div className="flex flex-col gap-2">
          {references.map((reference) => (
            <FileReferenceCard key={reference.path} reference={reference} />
          ))}
        </div>
      )}
      {hasText && (
        <div ref={setProse} className="prose prose-sm dark:prose-invert w-full max-w-none wrap-break-word">
          {above > 0 && <div aria-hidden style={{ height: above }} />}
          {drawn}
          {below > 0 && <div aria-hidden style={{ height: below }} data-testid="markdown-rest" />}
        </div>
      )}
    </div>
  )
}
