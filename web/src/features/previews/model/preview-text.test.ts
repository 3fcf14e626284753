import { describe, expect, it } from 'vitest'
import { parseCsv, parseFrontMatter, systemAppForType } from './preview-text'

describe('parseCsv', () => {
  it.each([
    ['a,"b,c",d', [['a', 'b,c', 'd']]],
    ['\n h1 , h2 \n1,\n', [['h1', 'h2'], ['1', '']]],
    ['say "hi" there,x', [['say hi there', 'x']]],
  ])('reads %j', (text, rows) => {
    expect(parseCsv(text)).toEqual(rows)
  })
})

describe('parseFrontMatter', () => {
  it.each([
    ['---\ntitle: "Report"\nempty:\n: novalue\nurl: http://x\n---\n\n# Body\n', { title: 'Report', url: 'http://x' }, '# Body'],
    ['# No block\n', null, '# No block'],
    ['---\njust text\n---\nrest', null, '---\njust text\n---\nrest'],
  ])('splits %j', (text, frontmatter, content) => {
    expect(parseFrontMatter(text)).toEqual({ frontmatter, content })
  })
})

it('names the system application by type', () => {
  expect(['csv', 'pdf', 'code'].map((type) => systemAppForType(type)?.name ?? null)).toEqual(['Microsoft Excel', 'Preview', null])
})
