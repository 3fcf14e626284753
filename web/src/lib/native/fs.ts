import { base64ToBytes, bytesToBase64 } from '../base64'
import { invokeNative, isDesktopShell, isServedByDesktop, NativeCommandError } from './bridge'

// File-system facility. Every path must be absolute and inside the granted
// scope (home and temporary folders); the host refuses others with
// "forbidden path: <path>". Wire shapes:
//   plugin:fs|exists          {path}                     → boolean
//   plugin:fs|read_text_file  {path}                     → string
//   plugin:fs|write_text_file {path, contents, append?}  → null
//   plugin:fs|mkdir           {path, recursive?}         → null
//   plugin:fs|read_dir        {path}                     → DirEntry[]
//   plugin:fs|remove          {path, recursive?}         → null
//   plugin:fs|read_file       {path}                     → base64 string
//   plugin:fs|write_file      {path, data: base64}       → null
//   plugin:fs|stat            {path}                     → FileInfo
//   plugin:fs|copy_file       {fromPath, toPath}         → null
//
// File contents above a small size skip Base64: inside the desktop page they
// travel as plain requests of the page's own scheme (the byte path), checked
// by the host exactly like the commands above and refused with the same
// texts.

export interface DirEntry {
  name: string
  isDirectory: boolean
  isFile: boolean
  isSymlink: boolean
}

export interface FileInfo {
  isFile: boolean
  isDirectory: boolean
  isSymlink: boolean
  size: number
  mtime: number // milliseconds since 1970
}

export function exists(path: string): Promise<boolean> {
  return invokeNative<boolean>('plugin:fs|exists', { path })
}

export function readTextFile(path: string): Promise<string> {
  return invokeNative<string>('plugin:fs|read_text_file', { path })
}

export async function writeTextFile(path: string, contents: string, options: { append?: boolean } = {}): Promise<void> {
  await invokeNative('plugin:fs|write_text_file', { path, contents, append: options.append ?? false })
}

export async function mkdir(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invokeNative('plugin:fs|mkdir', { path, recursive: options.recursive ?? false })
}

export function readDir(path: string): Promise<DirEntry[]> {
  return invokeNative<DirEntry[]>('plugin:fs|read_dir', { path })
}

export async function remove(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invokeNative('plugin:fs|remove', { path, recursive: options.recursive ?? false })
}

// Writes up to this size go as Base64 inside the bridge message; larger ones
// (and every read) take the byte path.
export const BYTE_PATH_THRESHOLD = 64 * 1024
const BYTE_PATH = 'lumendesk://localhost/__lumendesk/fs/'
const BYTE_PATH_HEADERS = { 'X-Lumendesk-Bytes': '1' }

function usesBytePath(): boolean {
  return isDesktopShell() && isServedByDesktop() && typeof fetch === 'function'
}

function bytePathUrl(command: string, members: Record<string, string>): string {
  return `${BYTE_PATH}${command}?${new URLSearchParams(members).toString().replace(/\+/g, '%20')}`
}

async function bytePathFailure(command: string, response: Response): Promise<NativeCommandError> {
  const text = await response.text().catch(() => '')
  return new NativeCommandError(`plugin:fs|${command}`, text || `${command} failed with HTTP ${response.status}`)
}

async function bytePathFetch(command: string, url: string, init: RequestInit): Promise<Response> {
  try {
    return await fetch(url, { ...init, cache: 'no-store', headers: { ...BYTE_PATH_HEADERS, ...(init.headers ?? {}) } })
  } catch (error) {
    throw new NativeCommandError(`plugin:fs|${command}`, error instanceof Error ? error.message : String(error))
  }
}

export interface ReadProgress {
  loaded: number
  total: number
}

export async function readFile(path: string, onProgress?: (progress: ReadProgress) => void): Promise<Uint8Array> {
  if (!usesBytePath()) return base64ToBytes(await invokeNative<string>('plugin:fs|read_file', { path }))
  const response = await bytePathFetch('read_file', bytePathUrl('read_file', { path }), { method: 'GET' })
  if (!response.ok) throw await bytePathFailure('read_file', response)
  const total = Number(response.headers.get('Content-Length') ?? 0)
  if (!onProgress || !response.body || !total) return new Uint8Array(await response.arrayBuffer())
  const bytes = new Uint8Array(total)
  const reader = response.body.getReader()
  let loaded = 0
  for (;;) {
    const { done, value } = await reader.read()
    if (done) break
    if (loaded + value.length > bytes.length) throw new NativeCommandError('plugin:fs|read_file', `Failed to read ${path}: the file changed while it was read`)
    bytes.set(value, loaded)
    loaded += value.length
    onProgress({ loaded, total })
  }
  return loaded === total ? bytes : bytes.slice(0, loaded)
}

function blobBytes(blob: Blob): Promise<Uint8Array> {
  if (typeof blob.arrayBuffer === 'function') return blob.arrayBuffer().then((buffer) => new Uint8Array(buffer))
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(new Uint8Array(reader.result as ArrayBuffer))
    reader.onerror = () => reject(reader.error ?? new Error('Failed to read file'))
    reader.readAsArrayBuffer(blob)
  })
}

// `data` may also be a Blob (a picked file): on the byte path its contents go
// to the host without being read into the page first.
export async function writeFile(path: string, data: Uint8Array | Blob, options: { append?: boolean } = {}): Promise<void> {
  const append = options.append ?? false
  const size = data instanceof Uint8Array ? data.byteLength : data.size
  if (usesBytePath() && size > BYTE_PATH_THRESHOLD) {
    const url = bytePathUrl('write_file', { path, append: append ? '1' : '0' })
    const response = await bytePathFetch('write_file', url, { method: 'POST', body: data as BodyInit })
    if (!response.ok) throw await bytePathFailure('write_file', response)
    return
  }
  const bytes = data instanceof Uint8Array ? data : await blobBytes(data)
  await invokeNative('plugin:fs|write_file', append ? { path, data: bytesToBase64(bytes), append } : { path, data: bytesToBase64(bytes) })
}

// Copies a file natively, path to path; the contents never enter the page.
export async function copyFile(fromPath: string, toPath: string): Promise<void> {
  await invokeNative('plugin:fs|copy_file', { fromPath, toPath })
}

export function stat(path: string): Promise<FileInfo> {
  return invokeNative<FileInfo>('plugin:fs|stat', { path })
}
