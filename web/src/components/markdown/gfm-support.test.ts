import { createElement } from 'react'
import { renderToStaticMarkup } from 'react-dom/server'
import ReactMarkdown from 'react-markdown'
import remarkGfm from 'remark-gfm'
import remarkMath from 'remark-math'
import { describe, expect, it } from 'vitest'
import { mayHoldGfm } from './gfm-support'

const html = (text: string, plugins: Parameters<typeof ReactMarkdown>[0]['remarkPlugins']) =>
  renderToStaticMarkup(createElement(ReactMarkdown, { remarkPlugins: plugins }, text))

describe('mayHoldGfm', () => {
  // Each GFM construct, and near misses of one, beside plain Markdown: a text
  // said to hold none must read the same without GFM.
  it.each([
    ['| a | b |\n|---|---|\n| 1 | 2 |', true],
    ['a | b\n-|-\n1 | 2', true],
    ['- [ ] open\n- [x] done', true],
    ['Text[^1]\n\n[^1]: note', true],
    ['~~gone~~ and ~also~', true],
    ['see www.example.org today', true],
    ['see WWW.EXAMPLE.ORG today', true],
    ['at https://example.org/a', true],
    ['at HTTP://EXAMPLE.ORG', true],
    ['write to someone@example.org', true],
    ['- Line 1: $x_{1} = \\frac{1}{2}$\n- Line 2: $x_{2} = \\frac{2}{2}$', false],
    ['# Title\n\n1. one\n2. two\n\n> quote *em* **strong** `code`', false],
    ['```js\nconst a = 1\n```\n\n$$\n\\sum_i x_i\n$$', false],
    ['www example org, http:/ /x and a.b.c', false],
    ['<b>raw</b> & &amp; \\* not emphasis', false],
  ])('%j may hold GFM: %s', (text, expected) => {
    expect(mayHoldGfm(text)).toBe(expected)
    if (!expected) expect(html(text, [remarkMath])).toBe(html(text, [remarkGfm, remarkMath]))
    else expect(html(text, [remarkMath])).not.toBe(html(text, [remarkGfm, remarkMath]))
  })
})
