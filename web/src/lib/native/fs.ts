import { base64ToBytes, bytesToBase64 } from '../base64'
import { invokeNative } from './bridge'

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

export async function readFile(path: string): Promise<Uint8Array> {
  return base64ToBytes(await invokeNative<string>('plugin:fs|read_file', { path }))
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

// `data` may also be a Blob (a picked file). `mode`: the permission bits of
// a file that is made (less the umask).
export async function writeFile(path: string, data: Uint8Array | Blob, options: { mode?: number } = {}): Promise<void> {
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
