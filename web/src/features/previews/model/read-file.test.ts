import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'

// A local file of the desktop page, whose size and bytes the test sets.
const disk = vi.hoisted(() => ({ bytes: new Uint8Array(0) as Uint8Array, size: 0, ranges: [] as [number, number][] }))
vi.mock('../../../lib/native/fs', () => ({
  hasRangeReads: () => true,
  stat: async () => ({ isFile: true, isDirectory: false, isSymlink: false, size: disk.size, mtime: 0 }),
  readFile: async () => disk.bytes.slice(),
  readFileRange: async (_path: string, offset: number, length: number) => {
    disk.ranges.push([offset, length])
    return disk.bytes.slice(offset, offset + length)
  },
}))

const { readPreviewBytes } = await import('./read-file')

const MB = 1024 * 1024

function fileOf(length: number): Uint8Array {
  const bytes = new Uint8Array(length)
  for (let index = 0; index < length; index++) bytes[index] = (index * 7 + (index >> 11)) & 0xff
  return bytes
}

function sameBytes(one: Uint8Array, other: Uint8Array): boolean {
  return one.length === other.length && one.every((byte, index) => byte === other[index])
}

beforeEach(() => {
  disk.ranges = []
  vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => setTimeout(() => callback(0), 0))
})
afterEach(() => vi.unstubAllGlobals())

describe('reading a preview file', () => {
  it.each([
    ['a small file, at once', 1000, 1000, 0],
    ['a file of a few megabytes, piece by piece', 3 * MB + 5, 3 * MB + 5, 4],
    ['a file shortened since its size was read, as far as it goes', 2 * MB + 10, 2 * MB - 3, 2],
  ])('gives %s', async (_name, statedSize, actualSize, pieces) => {
    disk.bytes = fileOf(actualSize)
    disk.size = statedSize
    const outcome = await readPreviewBytes('/home/me/file.pdf', 'PDF')
    expect(outcome.kind).toBe('bytes')
    const bytes = (outcome as { bytes: Uint8Array }).bytes
    expect(bytes.length).toBe(actualSize)
    expect(sameBytes(bytes, disk.bytes)).toBe(true)
    expect(disk.ranges).toHaveLength(pieces)
  })
})
