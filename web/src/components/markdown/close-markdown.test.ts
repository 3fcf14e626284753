import { describe, expect, it } from 'vitest'
import { closeOpenMarkdown } from './close-markdown'
import { extractFileReferences, stripFileReferenceLines } from './file-references'

describe('closing a text cut off mid-stream', () => {
  it.each([
    ['Run `npm inst', 'Run \\`npm inst'],
    ['保存在 `/home/u/lab-ane8is', '保存在 \\`\\/home/u/lab-ane8is'],
    ['保存至：/home/u/lab', '保存至：\\/home/u/lab'],
    ['Look in ~/Docu', 'Look in \\~/Docu'],
    ['Saved to /home/u/a.docx。', 'Saved to /home/u/a.docx。'],
    ['See https://example.com/pa', 'See https://example.com/pa'],
    ['```\n/home/u/lab', '```\n/home/u/lab\n\n```'],
    ['```python\nprint(1)', '```python\nprint(1)\n```'],
    ['~~~~\ncode', '~~~~\ncode\n~~~~'],
    ['$$\nx^2', '$$\nx^2\n$$'],
    ['This is **very imp', 'This is **very imp**'],
    ['Some *soft and ~~struck', 'Some *soft and ~~struck~~*'],
    ['See [the pap', 'See the pap'],
    ['See [the paper](https://exa', 'See [the paper](https://exa)'],
    ['- item one\n* item *two', '- item one\n* item *two*'],
    ['Done: `a` and **b**.', 'Done: `a` and **b**.'],
    ['2 * 3 = 6 and snake__case', '2 * 3 = 6 and snake__case'],
    ['```\nclosed\n```\ntail `x', '```\nclosed\n```\ntail \\`x'],
  ])('%j', (text, closed) => {
    expect(closeOpenMarkdown(text)).toBe(closed)
  })
})

describe('a text stopped inside a path', () => {
  it.each([
    '已完成，结果保存在 `/home/u/.lumendesk/sessions/s1/lab-ane8is',
    '已完成，结果保存在：/home/u/.lumendesk/sessions/s1/lab-ane8is',
    '已完成，结果如下：\n```\n/home/u/.lumendesk/sessions/s1/lab-ane8is',
  ])('names no file and keeps its sentence: %j', (stopped) => {
    const closed = closeOpenMarkdown(stopped)
    expect(extractFileReferences(closed)).toEqual([])
    expect(stripFileReferenceLines(closed, [])).toContain('已完成，结果')
  })
})
