import { memo, startTransition, useEffect, useMemo, useRef, useState, type ComponentProps, type ReactNode } from 'react'
import ReactMarkdown, { type Components } from 'react-markdown'
import remarkGfm from 'remark-gfm'
import remarkMath from 'remark-math'
import { mergeClassNames } from '../ui/merge-class-names'
import { FileReferenceCard } from './FileReferenceCard'
import { extractFileReferences, stripFileReferenceLines, type FileReference } from './file-references'
import { withGfmIfSupported } from './gfm-support'
import { createMarkdownSplitter, type MarkdownSegment } from './markdown-segments'
import { MathFormula } from './MathFormula'
import { openExternalLink } from './open-link'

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

// A long text is drawn from its first piece; more pieces follow in steps of
// about STEP_CHARS, rendered in the background between frames, while the
// reader is near the end of what is drawn. So the first screen never waits
// for the whole text, no frame waits for more than a piece or a step's
// layout, and an unread tail costs nothing.
const STEP_CHARS = 4000
const FAR_STEP_CHARS = 24000
const NEAR_END_PX = 1500
const NEAR_END = `${NEAR_END_PX}px 0px`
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

const Piece = memo(function Piece({
  text,
  mathBefore,
  continuesList,
  listContinues,
}: {
  text: string
  mathBefore: number
  continuesList: boolean
  listContinues: boolean
}) {
  const remarkPlugins = withGfmIfSupported<unknown>(remarkGfm, [remarkMath]) as ComponentProps<typeof ReactMarkdown>['remarkPlugins']
  const rehypePlugins = useMemo(
    () => [[rehypeMessagePiece, { mathBefore, continuesList, listContinues }]] as ComponentProps<typeof ReactMarkdown>['rehypePlugins'],
    [mathBefore, continuesList, listContinues],
  )
  return (
    <ReactMarkdown remarkPlugins={remarkPlugins} rehypePlugins={rehypePlugins} components={MESSAGE_COMPONENTS}>
      {text}
    </ReactMarkdown>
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

// The pieces' texts without the lines their cards replace, each worked out
// once for the current set of references.
function useStrippedTexts(pieces: readonly PreparedPiece[], references: readonly FileReference[], visible: number): string[] {
  const [texts] = useState(() => new Map<string, string>())
  const signature = references.map((reference) => reference.path).join('\n')
  if (texts.size > 4 * pieces.length + 16) texts.clear()
  return pieces.slice(0, visible).map(({ segment }) => {
    if (!references.length) return segment.text
    const key = `${signature}\u0000${segment.text}`
    let text = texts.get(key)
    if (text === undefined) {
      text = stripFileReferenceLines(segment.text, references)
      texts.set(key, text)
    }
    return text
  })
}

function firstCount(pieces: readonly PreparedPiece[], from: number, budget: number): number {
  let chars = 0
  let count = from
  while (count < pieces.length && (count === from || chars + pieces[count].segment.text.length <= budget)) {
    chars += pieces[count].segment.text.length
    count++
  }
  return count
}

// Assistant text: cards for the local paths it names, then the rest as
// Markdown. Raw HTML in the text is shown as text, never rendered. A long
// text is drawn in pieces, the first screen first.
export function MarkdownMessage({ content, className }: { content: string; className?: string }) {
  const { pieces, references } = usePieces(content)
  const [shown, setShown] = useState(1)
  const visible = Math.min(shown, pieces.length)

  const more = visible < pieces.length
  const rest = useRef<HTMLDivElement>(null)
  useEffect(() => {
    if (!more) return
    const grow = (chars: number) => startTransition(() => setShown((count) => firstCount(pieces, count, chars)))
    const element = rest.current
    // Without an observer (a test page) everything is drawn, a step at a time.
    if (typeof IntersectionObserver === 'undefined' || !element) {
      const timer = setTimeout(() => grow(STEP_CHARS), 0)
      return () => clearTimeout(timer)
    }
    // A reader who has jumped into the part not drawn yet (the end of the
    // answer, say) sees nothing there until the text before it is drawn:
    // then the steps are larger, as the frames they cost show no text anyway.
    const observer = new IntersectionObserver((entries) => {
      const near = entries.find((entry) => entry.isIntersecting)
      if (!near) return
      // The root's bounds include the margin.
      const inView = near.rootBounds !== null && near.boundingClientRect.top < near.rootBounds.bottom - NEAR_END_PX
      grow(inView ? FAR_STEP_CHARS : STEP_CHARS)
    }, {
      root: element.closest('[data-scroll-root]'),
      rootMargin: NEAR_END,
    })
    observer.observe(element)
    return () => observer.disconnect()
  }, [more, shown, pieces])

  let restLines = 0
  if (more) for (let i = visible; i < pieces.length; i++) restLines += pieces[i].lines
  const texts = useStrippedTexts(pieces, references, visible)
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
            <Piece
              key={index}
              text={text}
              mathBefore={pieces[index].segment.mathBefore}
              continuesList={pieces[index].segment.continuesList}
              listContinues={index + 1 < visible && pieces[index + 1].segment.continuesList}
            />
          ))}
        </div>
      )}
      {more && <div ref={rest} aria-hidden style={{ height: restLines * LINE_HEIGHT }} data-testid="markdown-rest" />}
    </div>
  )
}
