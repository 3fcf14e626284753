import { readFileSync } from 'node:fs'
import { join } from 'node:path'
import { describe, expect, it } from 'vitest'

const sheet = readFileSync(join(import.meta.dirname, 'index.css'), 'utf8')

function stack(token: string): string[] {
  const match = new RegExp(`${token}:\\s*([^;]+);`).exec(sheet)
  if (!match) throw new Error(`${token} is not in the style sheet`)
  return match[1].split(',').map((family) => family.trim().replace(/^'(.*)'$/, '$1'))
}

// Each stack: the faces it starts with and the system's generic face, then
// the CJK faces for the characters that one lacks, colour emoji last (that
// font also has digits, which must stay in the text face).
describe('font stacks', () => {
  it.each([
    ['--font-sans', ['Geist Mono', 'ui-monospace', 'monospace'], ['Noto Sans Mono CJK SC', 'Noto Sans CJK SC']],
    ['--font-serif', ['serif'], ['Noto Serif CJK SC']],
    ['--font-mono', ['JetBrains Mono', 'monospace'], ['Noto Sans Mono CJK SC', 'Noto Sans CJK SC']],
  ])('%s keeps its own faces first, then CJK, then emoji', (token, own, cjk) => {
    expect(stack(token)).toEqual([...own, ...cjk, 'Noto Color Emoji'])
  })
})
