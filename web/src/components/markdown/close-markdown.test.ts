import { describe, expect, it } from 'vitest'
import { closeOpenMarkdown } from './close-markdown'

describe('closing a text cut off mid-stream', () => {
  it.each([
    ['Run `npm inst', 'Run `npm inst`'],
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
    ['```\nclosed\n```\ntail `x', '```\nclosed\n```\ntail `x`'],
  ])('%j', (text, closed) => {
    expect(closeOpenMarkdown(text)).toBe(closed)
  })
})
