import { base64ToBytes, bytesToBase64 } from '../base64'
import { invokeNative, isDesktopShell, isServedByDesktop, NativeCommandError } from './bridge'

// File-system facility. Every path must be absolute and inside the granted
// scope (home and temporary folders); the host refuses others with
// "forbidden path: <path>". Wire shapes:
//   plugin:fs|exists          {path}                     → boolean
//   plugin:fs|read_text_file  {path}                     → string
//   plugin:fs|write_text_file {path, contents, append?}  → null
//   plugin:fs|mkdir           {path, recursive?, mode?}  → null
//   plugin:fs|read_dir        {path}                     → DirEntry[]
//   plugin:fs|remove          {path, recursive?}         → null
//   plugin:fs|read_file       {path}                     → base64 string
//   plugin:fs|write_file      {path, data: base64, mode?} → null
//   plugin:fs|stat            {path}                     → FileInfo
//   plugin:fs|copy_file       {fromPath, toPath}         → null
//   plugin:fs|copy_picked_file {name, size, lastModified, toPath, mode?} → null
//
// File contents above a small size skip Base64: inside the desktop page they
// travel as plain requests of the page's own scheme (the byte path), checked
// by the host exactly like the commands above and refused with the same
// texts:
//   GET  lumendesk://localhost/__lumendesk/fs/read_file?path=…   (Range honoured)
//   POST lumendesk://localhost/__lumendesk/fs/write_file?path=…[&mode=…]  body: the bytes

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

// `mode`: the permission bits of a folder that is made (less the umask).
export async function mkdir(path: string, options: { recursive?: boolean; mode?: number } = {}): Promise<void> {
  const args: Record<string, unknown> = { path, recursive: options.recursive ?? false }
  if (options.mode !== undefined) args.mode = options.mode
  await invokeNative('plugin:fs|mkdir', args)
}

export function readDir(path: string): Promise<DirEntry[]> {
  return invokeNative<DirEntry[]>('plugin:fs|read_dir', { path })
}

export async function remove(path: string, options: { recursive?: boolean } = {}): Promise<void> {
  await invokeNative('plugin:fs|remove', { path, recursive: options.recursive ?? false })
}

// Writes up to this size go as Base64 inside the bridge message; larger ones
// (and every read, whose size is not known beforehand) take the byte path.
export const BYTE_PATH_THRESHOLD = 64 * 1024
const BYTE_PATH = 'lumendesk://localhost/__lumendesk/fs/'
const BYTE_PATH_HEADERS = { 'X-Lumendesk-Bytes': '1' }

function usesBytePath(): boolean {
  return isDesktopShell() && isServedByDesktop() && typeof fetch === 'function'
}

function bytePathUrl(command: string, members: Record<string, string>): string {
  return `${BYTE_PATH}${command}?${new URLSearchParams(members).toString().replace(/\+/g, '%20')}`
}

async function bytePathFetch(command: string, members: Record<string, string>, init: RequestInit, headers: Record<string, string> = {}): Promise<Response> {
  let response: Response
  try {
    response = await fetch(bytePathUrl(command, members), { ...init, cache: 'no-store', headers: { ...BYTE_PATH_HEADERS, ...headers } })
  } catch (error) {
    throw new NativeCommandError(`plugin:fs|${command}`, error instanceof Error ? error.message : String(error))
  }
  if (response.ok) return response
  // Refusals and failures carry the command's error text as the body.
  const text = await response.text().catch(() => '')
  throw new NativeCommandError(`plugin:fs|${command}`, text || `${command} failed with HTTP ${response.status}`)
}

export async function readFile(path: string): Promise<Uint8Array> {
  if (!usesBytePath()) return base64ToBytes(await invokeNative<string>('plugin:fs|read_file', { path }))
  const response = await bytePathFetch('read_file', { path }, { method: 'GET' })
  return new Uint8Array(await response.arrayBuffer())
}

// True when a part of a file can be read without reading the rest (the
// desktop page's byte path); elsewhere readFileRange reads the whole file.
export function hasRangeReads(): boolean {
  return usesBytePath()
}

// Up to `length` bytes from `offset` (fewer at the end of the file).
export async function readFileRange(path: string, offset: number, length: number): Promise<Uint8Array> {
  if (length <= 0) return new Uint8Array(0)
  if (!usesBytePath()) return (await readFile(path)).slice(offset, offset + length)
  const response = await bytePathFetch('read_file', { path }, { method: 'GET' }, { Range: `bytes=${offset}-${offset + length - 1}` })
  const bytes = new Uint8Array(await response.arrayBuffer())
  // A host that answers with the whole file (200) still gives only the part.
  return response.status === 206 ? bytes : bytes.slice(offset, offset + length)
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

// A large Blob goes in slices of this size, each read and sent on its own,
// so that neither the page nor the host holds it whole. Each slice costs a
// round trip to the host: smaller ones spend more time there than in
// moving bytes.
export const BLOB_SLICE = 8 << 20

// Writes a large Blob slice by slice beside the target, then puts it in the
// target's place in one step; nothing is left behind when a step fails.
async function writeBlobInSlices(path: string, blob: Blob, mode: number | undefined): Promise<void> {
  // A hidden ".<name>.lumendesk-page-<token>.tmp" beside the target: the
  // start-up clean-up removes one that a killed program left behind.
  const cut = Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1
  const token = `${Date.now().toString(36)}${Math.random().toString(36).slice(2, 8)}`
  const part = `${path.slice(0, cut)}.${path.slice(cut)}.lumendesk-page-${token}.tmp`
  const members: Record<string, string> = { path: part, append: '1' }
  if (mode !== undefined) members.mode = String(mode)
  const read = (offset: number) => blobBytes(blob.slice(offset, offset + BLOB_SLICE))
  // The next slice is read while the one before it is sent.
  let next: Promise<Uint8Array> | null = read(0)
  try {
    for (let offset = 0; next; offset += BLOB_SLICE) {
      const body = await next
      next = offset + BLOB_SLICE < blob.size ? read(offset + BLOB_SLICE) : null
      await bytePathFetch('write_file', members, { method: 'POST', body: body as BodyInit })
    }
    await invokeNative('plugin:fs|rename', { oldPath: part, newPath: path })
  } catch (error) {
    next?.catch(() => undefined)
    await invokeNative('plugin:fs|remove', { path: part, recursive: false }).catch(() => undefined)
    throw error
  }
}

// `data` may also be a Blob (a picked file). `mode`: the permission bits of
// a file that is made (less the umask). On the byte path the bytes go as the
// request's body, never as Base64; a Blob is read into an array first, as
// the web view hands a Blob body to the host only as a reference it cannot
// resolve there.
export async function writeFile(path: string, data: Uint8Array | Blob, options: { mode?: number } = {}): Promise<void> {
  const size = data instanceof Uint8Array ? data.byteLength : data.size
  if (usesBytePath() && size > BYTE_PATH_THRESHOLD) {
    if (data instanceof Blob && size > BLOB_SLICE) return writeBlobInSlices(path, data, options.mode)
    const members: Record<string, string> = { path }
    if (options.mode !== undefined) members.mode = String(options.mode)
    const body = data instanceof Uint8Array ? data : await blobBytes(data)
    await bytePathFetch('write_file', members, { method: 'POST', body: body as BodyInit })
    return
  }
  const bytes = data instanceof Uint8Array ? data : await blobBytes(data)
  const args: Record<string, unknown> = { path, data: bytesToBase64(bytes) }
  if (options.mode !== undefined) args.mode = options.mode
  await invokeNative('plugin:fs|write_file', args)
}

// Copies a file natively, path to path; the contents never enter the page.
export async function copyFile(fromPath: string, toPath: string): Promise<void> {
  await invokeNative('plugin:fs|copy_file', { fromPath, toPath })
}

export function stat(path: string): Promise<FileInfo> {
  return invokeNative<FileInfo>('plugin:fs|stat', { path })
}

// Refusals of copy_picked_file after which the page writes the bytes itself.
const NOT_PICKED = /^(not a picked file|the picked file has changed): /

// Copies a file the user picked in the desktop window's file chooser
// natively to `toPath`, found by its name, size and time; the page never
// learns where it lies. False when the host has no such pick (a dragged or
// pasted file, or one changed since): the caller writes its bytes instead.
export async function copyPickedFile(file: File, toPath: string, options: { mode?: number } = {}): Promise<boolean> {
  if (!isDesktopShell()) return false
  const args: Record<string, unknown> = { name: file.name, size: file.size, lastModified: file.lastModified, toPath }
  if (options.mode !== undefined) args.mode = options.mode
  try {
    await invokeNative('plugin:fs|copy_picked_file', args)
    return true
  } catch (error) {
    if (error instanceof NativeCommandError && NOT_PICKED.test(error.message)) return false
    throw error
  }
}

// A picked file written to `path`: copied natively when the host knows the
// pick, else its bytes through writeFile.
export async function writePickedFile(path: string, file: File, options: { mode?: number } = {}): Promise<void> {
  if (await copyPickedFile(file, path, options)) return
  await writeFile(path, file, options)
}
