import { readFile, stat } from '../../../lib/native/fs'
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
