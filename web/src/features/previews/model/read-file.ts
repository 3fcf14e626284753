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
  return { kind: 'bytes', bytes: await readFile(converted) }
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
