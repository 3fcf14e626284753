import { hasRangeReads, readFile, readFileRange, stat } from '../../../lib/native/fs'
import { memorySource, type ByteSource } from './csv-table'
import { PREVIEW_SIZE_LIMIT, isRemoteUrl, toWindowsPath } from '../../../lib/file-utils'

export type FetchKind = 'image' | 'PDF' | 'DOCX' | 'Excel' | 'PPTX'

export type ReadOutcome = { kind: 'bytes'; bytes: Uint8Array } | { kind: 'tooLarge'; size: number }

export function remoteAddress(path: string): string {
  return path.startsWith('//') ? `https:${path}` : path
}

// The read every size-limited viewer shares: remote addresses are fetched
// whatever their size; local files are size-checked from their status before
// a single byte is read, so a huge file never lands in memory.
export async function readPreviewBytes(path: string, kind: FetchKind): Promise<ReadOutcome> {
  const converted = toWindowsPath(path)
  if (isRemoteUrl(converted)) {
    const response = await fetch(remoteAddress(converted))
    if (!response.ok) throw new Error(`Failed to fetch ${kind}: ${response.status} ${response.statusText}`)
    return { kind: 'bytes', bytes: new Uint8Array(await response.arrayBuffer()) }
  }
  const info = await stat(converted)
  if (info.size > PREVIEW_SIZE_LIMIT) return { kind: 'tooLarge', size: info.size }
  if (!hasRangeReads() || info.size <= READ_PIECE) return { kind: 'bytes', bytes: await readFile(converted) }
  return { kind: 'bytes', bytes: await readInPieces(converted, info.size) }
}

// The web view draws no frame while a read's data streams into the page, so
// a file of many megabytes read at once holds the window still; read in
// pieces with a frame between, it does not.
const READ_PIECE = 1024 * 1024

function nextFrame(): Promise<void> {
  return new Promise((resolve) => requestAnimationFrame(() => resolve()))
}

async function readInPieces(path: string, size: number): Promise<Uint8Array> {
  const whole = new Uint8Array(size)
  for (let offset = 0; offset < size; offset += READ_PIECE) {
    if (offset > 0) await nextFrame()
    const wanted = Math.min(READ_PIECE, size - offset)
    const piece = await readFileRange(path, offset, wanted)
    whole.set(piece, offset)
    // Shortened since its size was read: what there is.
    if (piece.length < wanted) return whole.slice(0, offset + piece.length)
  }
  return whole
}

export function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

export function bytesToBlob(bytes: Uint8Array, type: string): Blob {
  return new Blob([new Uint8Array(bytes)], { type })
}

// A local or remote file as a source of byte ranges for the table viewer.
// A local file on the desktop page's byte path is read piece by piece and
// never held whole; elsewhere (a remote address, the plain browser) it is
// read once.
export async function openByteSource(path: string): Promise<ByteSource> {
  const converted = toWindowsPath(path)
  if (isRemoteUrl(converted)) {
    const response = await fetch(remoteAddress(converted))
    if (!response.ok) throw new Error(`Failed to fetch CSV: ${response.status} ${response.statusText}`)
    return memorySource(new Uint8Array(await response.arrayBuffer()))
  }
  if (!hasRangeReads()) return memorySource(await readFile(converted))
  const { size } = await stat(converted)
  return { size, read: (offset, length) => readFileRange(converted, offset, length) }
}
