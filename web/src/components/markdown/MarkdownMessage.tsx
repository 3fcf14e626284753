import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type ComponentProps, type ReactElement, type ReactNode } from 'react'
import ReactMarkdown, { type Components } from 'react-markdown'
import remarkGfm from 'remark-gfm'
import remarkMath from 'remark-math'
import { mergeClassNames } from '../ui/merge-class-names'
import { FileReferenceCard } from './FileReferenceCard'
import { extractFileReferences, stripFileReferenceLines, type FileReference } from './file-references'
import { mayHoldGfm, withGfmIfSupported } from './gfm-support'
import { createMarkdownSplitter, type MarkdownSegment } from './markdown-segments'
import { MathFormula, NEAR_BLOCK } from './MathFormula'
import { openExternalLink } from './open-link'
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

// A long text is drawn from its first piece; more pieces follow in the
// background while the reader is near the end of what is drawn: parsed in
// time-boxed slices between frames, at most a few dozen lines per frame. So
// the first screen never waits for the whole text, no frame waits for more
// than a slice and the style and layout of those lines, and an unread tail
// costs nothing.
const NEAR_END = '1500px 0px'
// Pieces parsed ahead of what is drawn, at most, and the lines one frame
// adds (a piece longer than that comes alone).
const PARSE_AHEAD = 8
const LINES_PER_FRAME = 40
const LINE_HEIGHT = 24

interface HastNode {
  type: string
  tagName?: string
  properties?: Record<string, unknown>
  children?: HastNode[]
  value?: string
}

const classesOf = (node: HastNode): string[] => {
  const names = node.properties?.className
  return Array.isArray(names) ? (names as string[]) : []
}

// Numbers the formulas of a piece (from the count of the pieces before it)
// and lifts display formulas out of their <pre>; marks the ends of a list
// split over two pieces so it reads as one list.
function rehypeMessagePiece(options: { mathBefore: number; continuesList: boolean; listContinues: boolean }) {
  return (tree: HastNode) => {
    let index = options.mathBefore
    const visit = (node: HastNode) => {
      const children = node.children
      if (!children) return
      for (let i = 0; i < children.length; i++) {
        let child = children[i]
        if (child.type !== 'element') continue
        if (child.tagName === 'pre' && child.children?.length === 1 && classesOf(child.children[0]).includes('math-display')) {
          child = children[i] = child.children[0]
        }
        const classes = classesOf(child)
        if (child.tagName === 'code' && (classes.includes('math-inline') || classes.includes('math-display'))) {
          child.properties = { ...child.properties, dataMathIndex: index++ }
          continue
        }
        visit(child)
      }
    }
    visit(tree)
    const blocks = (tree.children ?? []).filter((node) => node.type === 'element')
    const mark = (node: HastNode | undefined, name: string) => {
      if (node) node.properties = { ...node.properties, className: [...classesOf(node), name] }
    }
    if (options.continuesList) mark(blocks[0], 'mt-0!')
    if (options.listContinues) mark(blocks[blocks.length - 1], 'mb-0!')
  }
}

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

interface PieceOptions {
  mathBefore: number
  continuesList: boolean
  listContinues: boolean
}

type RemarkPlugins = ComponentProps<typeof ReactMarkdown>['remarkPlugins']
let remarkPlugins: RemarkPlugins | null = null
const PLAIN_PLUGINS: RemarkPlugins = [remarkMath]

function renderPiece(text: string, options: PieceOptions): ReactElement {
  remarkPlugins ??= withGfmIfSupported<unknown>(remarkGfm, [remarkMath]) as RemarkPlugins
  return ReactMarkdown({
    children: text,
    // GFM doubles the parse of a piece; a piece none of its constructs can
    // start in reads the same without it.
    remarkPlugins: mayHoldGfm(text) ? remarkPlugins : PLAIN_PLUGINS,
    rehypePlugins: [[rehypeMessagePiece, options]] as ComponentProps<typeof ReactMarkdown>['rehypePlugins'],
    components: MESSAGE_COMPONENTS,
  })
}

// A message's parsed pieces by text and options, so a piece parsed in the
// background is drawn without parsing it again. Oldest entries go first once
// there are more than the message's pieces.
class PieceCache {
  private readonly parsed = new Map<string, ReactElement>()

  private static key(text: string, options: PieceOptions): string {
    return `${options.mathBefore}:${options.continuesList ? 1 : 0}${options.listContinues ? 1 : 0}:${text}`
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

  trim(keep: number): void {
    if (this.parsed.size <= 2 * keep + 16) return
    for (const key of this.parsed.keys()) {
      if (this.parsed.size <= keep + 16) break
      this.parsed.delete(key)
    }
  }
}

// Each piece is laid out and painted only while it is near the view: an
// answer of thousands of lines costs the layout of what is on screen, and a
// piece that changes (a formula typeset) lays out that piece alone. A piece
// is its own formatting context, so the space between two pieces is set
// here: a paragraph's between blocks, a list item's inside a list that goes
// on. Its painting is clipped to its own box, and a list's numbers and
// bullets hang left of the list's text, beyond the list's own indent when
// the number is long: every piece reaches that far into the margin on its
// left, with as much padding, so its text stays where it was and its
// markers (up to four digits) are inside the box that clips them. Its
// formulas are typeset once the piece comes near the view.
const MARKER_ROOM = '-ml-8 pl-8'
const PIECE_CLASS = `[content-visibility:auto] ${MARKER_ROOM} [&>:first-child]:mt-0 [&>:last-child]:mb-0 not-first:mt-[1.1428571em]`
const CONTINUING_PIECE_CLASS = `[content-visibility:auto] ${MARKER_ROOM} [&>:last-child]:mb-0 [&>:first-child>li:first-child]:mt-0`

const Piece = memo(function Piece({ text, cache, lines, ...options }: { text: string; cache: PieceCache; lines: number } & PieceOptions) {
  return (
    <div
      className={options.continuesList ? CONTINUING_PIECE_CLASS : PIECE_CLASS}
      style={{ containIntrinsicSize: `auto ${lines * LINE_HEIGHT}px` }}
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

// A piece's options, which only depend on the pieces (never on how many are
// drawn), so a drawn piece is never drawn again while more follow.
function optionsOf(pieces: readonly PreparedPiece[], index: number): PieceOptions {
  const { segment } = pieces[index]
  return { mathBefore: segment.mathBefore, continuesList: segment.continuesList, listContinues: !!pieces[index + 1]?.segment.continuesList }
}

// Assistant text: cards for the local paths it names, then the rest as
// Markdown. Raw HTML in the text is shown as text, never rendered. A long
// text is drawn in pieces, the first screen first. `fullLength`, when
// `content` is only the first lines of a longer text, keeps room below them
// for the rest, as many lines as the same share of the whole.
export function MarkdownMessage({ content, className, fullLength }: { content: string; className?: string; fullLength?: number }) {
  const { pieces, references } = usePieces(content)
  const [cache] = useState(() => new PieceCache())
  const [shown, setShown] = useState(1)
  const visible = Math.min(shown, pieces.length)
  const textAt = useStrippedText(pieces, references)

  // What the background slices read: the count drawn at the last commit, and
  // whether the next piece must wait (a larger count is on its way, or the
  // frame that draws the last one has not begun).
  const drawn = useRef({ count: visible, pending: false })
  useLayoutEffect(() => {
    drawn.current = { count: visible, pending: true }
    const frame = requestAnimationFrame(() => {
      if (drawn.current.count === visible) drawn.current.pending = false
    })
    return () => cancelAnimationFrame(frame)
  }, [visible])

  const more = visible < pieces.length
  const rest = useRef<HTMLDivElement>(null)
  const firstScreen = useRef(true)
  useEffect(() => {
    if (!more) return
    let parsedTo = drawn.current.count
    const work = (deadline: number): boolean => {
      const { count, pending } = drawn.current
      if (count >= pieces.length) return false
      parsedTo = Math.max(parsedTo, count)
      while (parsedTo < pieces.length && parsedTo < count + PARSE_AHEAD) {
        cache.get(textAt(parsedTo), optionsOf(pieces, parsedTo))
        parsedTo++
        if (performance.now() >= deadline) break
      }
      if (!pending && parsedTo > count) {
        let to = count + 1
        let lines = pieces[count].lines
        while (to < parsedTo && lines + pieces[to].lines <= LINES_PER_FRAME) lines += pieces[to++].lines
        drawn.current.pending = true
        setShown((current) => Math.max(current, to))
      }
      return true
    }
    const element = rest.current
    // Without an observer (a test page) everything is drawn, a slice at a time.
    if (typeof IntersectionObserver === 'undefined' || !element) return runInSlices(work)
    let stop: (() => void) | null = null
    // The observer's first word comes between the frame that draws the
    // first screen and the one that shows it: the slices begin after that,
    // once for a message.
    let waiting = 0
    const start = () => {
      stop ??= runInSlices((deadline) => {
        if (work(deadline)) return true
        stop = null
        return false
      })
    }
    const observer = new IntersectionObserver((entries) => {
      const entry = entries[entries.length - 1]
      if (entry.isIntersecting) {
        if (!firstScreen.current) return start()
        firstScreen.current = false
        waiting = requestAnimationFrame(() => {
          waiting = 0
          start()
        })
      } else {
        firstScreen.current = false
        cancelAnimationFrame(waiting)
        waiting = 0
        stop?.()
        stop = null
      }
    }, {
      root: element.closest('[data-scroll-root]'),
      rootMargin: NEAR_END,
    })
    observer.observe(element)
    return () => {
      cancelAnimationFrame(waiting)
      observer.disconnect()
      stop?.()
    }
  }, [more, pieces, cache, textAt])

  useEffect(() => cache.trim(pieces.length), [cache, pieces])

  let restLines = 0
  if (more) for (let i = visible; i < pieces.length; i++) restLines += pieces[i].lines
  const comes = fullLength !== undefined && content.length > 0 && fullLength > content.length
  if (comes) {
    let lines = 0
    for (const piece of pieces) lines += piece.lines
    restLines += Math.round((lines * (fullLength - content.length)) / content.length)
  }
  const texts: string[] = []
  for (let i = 0; i < visible; i++) texts.push(textAt(i))
  const hasText = texts.some((text) => text.trim() !== '')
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
        <div className="prose prose-sm dark:prose-invert w-full max-w-none wrap-break-word">
          {texts.map((text, index) => (
            <Piece key={index} text={text} cache={cache} lines={pieces[index].lines} {...optionsOf(pieces, index)} />
          ))}
        </div>
      )}
      {(more || comes) && <div ref={rest} aria-hidden style={{ height: restLines * LINE_HEIGHT }} data-testid="markdown-rest" />}
    </div>
  )
}
