import { describe, expect, it } from 'vitest'
import { createMarkdownSplitter, FIRST_SEGMENT_LINES, SEGMENT_LINES, splitMarkdown } from './markdown-segments'

const lines = (count: number, make: (index: number) => string) => Array.from({ length: count }, (_, index) => make(index)).join('\n') + '\n'
const total = SEGMENT_LINES * 3

describe('splitting long Markdown', () => {
  it.each([
    ['a fenced code block', `${lines(total, (i) => `para ${i}\n`)}`.replace('para 5\n', 'para 5\n\n```\n' + lines(total, (i) => `code ${i}\n`) + '```\n')],
    ['a display formula', lines(total, (i) => `para ${i}\n`).replace('para 5\n', 'para 5\n\n$$\n' + lines(total, (i) => `x_${i}\n`) + '$$\n')],
    ['an indented continuation', lines(total, (i) => `- item ${i}\n\n    more of item ${i}\n`)],
  ])('rejoins exactly and never cuts inside %s', (_, text) => {
    const pieces = splitMarkdown(text)
    expect(pieces.length).toBeGreaterThan(1)
    expect(pieces.map((piece) => piece.text).join('')).toBe(text)
    for (const piece of pieces) {
      expect(piece.text.split('```').length % 2).toBe(1)
      expect(piece.text.split('$$').length % 2).toBe(1)
      expect(piece.text).not.toMatch(/^[ \t]/)
    }
  })

  it('marks a piece that carries a list on, and not one after a paragraph', () => {
    const list = splitMarkdown(lines(total, (i) => `- item ${i}`))
    // The first piece, drawn before the view is known, is the short one.
    expect(list.slice(0, 2).map((piece) => piece.text.split('\n').length - 1)).toEqual([FIRST_SEGMENT_LINES, SEGMENT_LINES])
    expect(list.slice(1).every((piece) => piece.continuesList && piece.text.startsWith('- '))).toBe(true)
    const prose = splitMarkdown(lines(total, (i) => `paragraph ${i}\n`))
    expect(prose.some((piece) => piece.continuesList)).toBe(false)
  })

  it('keeps earlier pieces as they were while the text grows, and counts formulas before each piece', () => {
    const text = lines(total * 2, (i) => `- item $x_${i}$`)
    const split = createMarkdownSplitter()
    let previous = split('')
    for (let end = 0; end <= text.length; end += 997) {
      const pieces = split(text.slice(0, end))
      for (let i = 0; i < previous.length - 1; i++) expect(pieces[i]).toBe(previous[i])
      previous = pieces
    }
    const whole = split(text)
    expect(whole.map((piece) => piece.text)).toEqual(splitMarkdown(text).map((piece) => piece.text))
    expect(whole[1].mathBefore).toBe(whole[0].text.split('\n').filter(Boolean).length)
  })
})
