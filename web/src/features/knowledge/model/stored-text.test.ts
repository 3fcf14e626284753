import { beforeEach, describe, expect, it, vi } from 'vitest'
import { readStoredTextPiece, wholeCharacters } from './stored-text'

const file = vi.hoisted(() => ({ bytes: new Uint8Array() }))
vi.mock('../../../lib/native/fs', () => ({
  readFileRange: async (_path: string, offset: number, length: number) => file.bytes.slice(offset, offset + length),
}))

const encoder = new TextEncoder()

describe('wholeCharacters', () => {
  it.each([
    ['ASCII', [0x61, 0x62], 2],
    ['a two-byte character whole', [0x61, 0xc3, 0xa9], 3],
    ['a two-byte character cut', [0x61, 0xc3], 1],
    ['a three-byte character cut after two', [0x61, 0xe7, 0xa8], 1],
    ['a four-byte character cut after three', [0x61, 0xf0, 0x9f, 0x98], 1],
    ['a four-byte character whole', [0xf0, 0x9f, 0x98, 0x80], 4],
  ])('%s', (_name, bytes, length) => {
    expect(wholeCharacters(new Uint8Array(bytes))).toBe(length)
  })
})

describe('readStoredTextPiece', () => {
  // One- to four-byte characters, a byte-order mark at the start and one
  // inside, a byte that is no UTF-8 and a character cut short.
  beforeEach(() => {
    file.bytes = new Uint8Array([
      0xef, 0xbb, 0xbf,
      ...encoder.encode('a é 稀疏 😀\n'.repeat(20)),
      0xef, 0xbb, 0xbf, 0xff, 0xe7, 0xa8,
      ...encoder.encode('end 注意力'),
    ])
  })

  it.each([4, 5, 7, 64, 4096])('pieces of %i bytes give the text the whole file decodes to', async (length) => {
    let text = ''
    for (let offset = 0, more = true; more; ) {
      const piece = await readStoredTextPiece('/k/notes.txt', offset, length)
      text += piece.text
      offset = piece.next
      more = piece.more
    }
    expect(text).toBe(new TextDecoder().decode(file.bytes))
  })
})
