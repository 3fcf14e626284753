import { createElement } from 'react'
import { renderToStaticMarkup } from 'react-dom/server'
import ReactMarkdown, { defaultUrlTransform } from 'react-markdown'
import remarkGfm from 'remark-gfm'
import remarkMath from 'remark-math'
import { describe, expect, it } from 'vitest'
import { mayHoldGfm } from './gfm-support'
import { elementsOf } from './piece-elements'
import { markPiece, pieceTree, safeUrl, type HastNode, type PieceOptions } from './piece-tree'

// What react-markdown draws of a piece with the same plug-ins and marks: the
// reference for both the page's parse and the tree the worker sends.
function reference(text: string, options: PieceOptions): string {
  return renderToStaticMarkup(
    createElement(ReactMarkdown, {
      remarkPlugins: mayHoldGfm(text) ? [remarkGfm, remarkMath] : [remarkMath],
      rehypePlugins: [() => (tree: HastNode) => markPiece(tree, options)],
      children: text,
    }),
  )
}

const plain: PieceOptions = { mathBefore: 0, continuesList: false, listContinues: false }

describe('a piece parsed into a tree', () => {
  it.each([
    ['links of every scheme', '[web](https://example.org/a?b=1) [mail](mailto:a@example.org) [bad](javascript:alert(1)) [rel](/x:y) ![pic](data:image/png;base64,AA)', plain],
    ['raw HTML, kept as text', 'a <img src=x onerror="alert(1)"> <b>bold</b>\n\n<div>\n<script>alert(1)</script>\n</div>', plain],
    ['GFM constructs', '| a | b |\n|---|---|\n| 1 | 2 |\n\n- [x] done\n- [ ] open\n\n~~gone~~ www.example.org\n\nNote[^1]\n\n[^1]: the note', plain],
    ['code', '```ts\nconst a = 1 < 2\n```\n\nand `inline` code', plain],
    ['numbered formulas after earlier pieces', 'Inline $x^2$ and $y$\n\n$$\n\\sum_i x_i\n$$\n\n```math\nz\n```', { mathBefore: 7, continuesList: false, listContinues: false }],
    ['a list split over pieces', '- Line 21: $x_{21}$\n- Line 22', { mathBefore: 20, continuesList: true, listContinues: true }],
    ['headings, quotes and emphasis', '# Title\n\n> quote *em* **strong**\n\n1. one\n2. two', plain],
  ])('reads %s as react-markdown does, on the page and through the worker', (_, text, options) => {
    const expected = reference(text, options)
    expect(renderToStaticMarkup(elementsOf(pieceTree(text, options)))).toBe(expected)
    // The worker's tree, without positions, after the structured clone that takes it to the page.
    const sent = structuredClone(pieceTree(text, options, true))
    expect(JSON.stringify(sent)).not.toContain('"position"')
    expect(renderToStaticMarkup(elementsOf(sent))).toBe(expected)
  })

  it.each(['https://a.org', 'HTTP://A', 'mailto:x@y', 'xmpp:a', 'ircs://n', 'javascript:alert(1)', 'JavaScript:x', 'data:text/html,x', 'file:///etc', 'vbscript:x', '/a:b', '?a:b', '#a:b', 'a/b:c', 'plain', ''])(
    'treats the address %j as react-markdown does',
    (url) => expect(safeUrl(url)).toBe(defaultUrlTransform(url)),
  )
})
