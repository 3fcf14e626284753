import { urlAttributes } from 'html-url-attributes'
import remarkGfm from 'remark-gfm'
import remarkMath from 'remark-math'
import remarkParse from 'remark-parse'
import remarkRehype from 'remark-rehype'
import { unified, type Pluggable } from 'unified'
import { mayHoldGfm, withGfmIfSupported } from './gfm-support'

// A piece of a long answer turned from Markdown into an HTML syntax tree,
// exactly as react-markdown does before it makes elements of it: the page
// does this for the first piece, the parser's worker for the pieces the
// background asks for (see piece-parsing.ts). The tree holds plain data
// only, so it crosses to the page by structured clone.

export interface HastNode {
  type: string
  tagName?: string
  properties?: Record<string, unknown>
  children?: HastNode[]
  value?: string
  position?: unknown
}

export interface PieceOptions {
  mathBefore: number
  continuesList: boolean
  listContinues: boolean
}

export const classesOf = (node: HastNode): string[] => {
  const names = node.properties?.className
  return Array.isArray(names) ? (names as string[]) : []
}

// Numbers the formulas of a piece (from the count of the pieces before it)
// and lifts display formulas out of their <pre>; marks the ends of a list
// split over two pieces so it reads as one list.
export function markPiece(tree: HastNode, options: PieceOptions): void {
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

// An address of a scheme that is not a web, chat or mail one becomes empty;
// one without a scheme (relative) stays. The check react-markdown makes,
// here so the worker needs nothing of React.
const SAFE_SCHEME = /^(https?|ircs?|mailto|xmpp)$/i

export function safeUrl(value: string): string {
  const colon = value.indexOf(':')
  if (colon === -1) return value
  // A colon after a '/', '?' or '#' is no scheme's.
  for (const mark of ['/', '?', '#']) {
    const at = value.indexOf(mark)
    if (at !== -1 && colon > at) return value
  }
  return SAFE_SCHEME.test(value.slice(0, colon)) ? value : ''
}

// What react-markdown does to the tree before it makes elements: raw HTML
// becomes its text, never markup, and link and source addresses of unsafe
// schemes are emptied. `dropPositions` leaves out the source positions
// (nothing past the parse reads them) so less crosses to the page.
function makeSafe(node: HastNode, dropPositions: boolean): void {
  if (dropPositions) delete node.position
  const children = node.children
  if (!children) return
  for (let i = 0; i < children.length; i++) {
    const child = children[i]
    if (child.type === 'raw') {
      children[i] = { type: 'text', value: child.value }
      continue
    }
    if (child.type === 'element' && child.properties) {
      const properties = child.properties
      for (const key in urlAttributes) {
        if (!Object.hasOwn(urlAttributes, key) || !Object.hasOwn(properties, key)) continue
        const tags = urlAttributes[key]
        if (tags === null || tags.includes(child.tagName ?? '')) properties[key] = safeUrl(String(properties[key] || ''))
      }
    }
    makeSafe(child, dropPositions)
  }
}

// Markdown to HTML, as react-markdown sets it up (raw HTML kept as raw nodes,
// which makeSafe turns into text); one with GFM and one without.
const makeProcessor = (withGfm: boolean) =>
  unified()
    .use(remarkParse)
    .use(withGfm ? withGfmIfSupported<Pluggable>(remarkGfm, [remarkMath]) : [remarkMath])
    .use(remarkRehype, { allowDangerousHtml: true })
    .freeze()
type Processor = ReturnType<typeof makeProcessor>
let gfmProcessor: Processor | null = null
let plainProcessor: Processor | null = null

export function pieceTree(text: string, options: PieceOptions, dropPositions = false): HastNode {
  // GFM doubles the parse of a piece; a piece none of its constructs can
  // start in reads the same without it.
  const processor = mayHoldGfm(text) ? (gfmProcessor ??= makeProcessor(true)) : (plainProcessor ??= makeProcessor(false))
  const tree = processor.runSync(processor.parse(text)) as unknown as HastNode
  markPiece(tree, options)
  makeSafe(tree, dropPositions)
  return tree
}
