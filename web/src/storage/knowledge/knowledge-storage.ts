import { base64ToBytes } from '../../lib/base64'
import { isDesktopShell } from '../../lib/native/bridge'
import { exists, mkdir, remove, writeFile, writePickedFile } from '../../lib/native/fs'
import { resolveDirectory } from '../../lib/native/path'
import { getDataRoot, getPathSeparator } from '../../services/paths'

// The uploaded files of the knowledge base. Documents are rows of
// knowledge_docs; a row's file_path names its file here by a single
// stored name. Files uploaded by earlier versions may still sit in the
// legacy folder, which is only read and cleaned, never written.

const APP_IDENTIFIER = 'com.quorvanta.lumendesk'

export type KnowledgeKind = 'image' | 'pdf' | 'word' | 'excel' | 'ppt' | 'text' | 'other' | 'link'

function trimTrailingSeparators(path: string): string {
  return path.replace(/[\\/]+$/, '')
}

export async function getKnowledgeDir(): Promise<string> {
  return `${trimTrailingSeparators(await getDataRoot())}${await getPathSeparator()}knowledge`
}

export async function getLegacyKnowledgeDir(): Promise<string> {
  const separator = await getPathSeparator()
  const base = trimTrailingSeparators(await resolveDirectory('data'))
  const appData = base.endsWith(APP_IDENTIFIER) ? base : `${base}${separator}${APP_IDENTIFIER}`
  return `${appData}${separator}knowledge`
}

export function sanitizeKnowledgeFileName(name: string): string {
  let text = name.normalize('NFC').trim()
  text = text.replace(/[\\/]/g, '_')
  // eslint-disable-next-line no-control-regex
  text = text.replace(/[\u0000-\u001f\u007f:*?"<>|]/g, '_')
  text = text.replace(/\s+/g, ' ')
  text = text.replace(/\.{2,}/g, '.')
  text = text.replace(/^\.+/, '')
  text = text.trim()
  if (!text) text = 'untitled'
  return text.slice(0, 255)
}

// A stored name must stay inside the folder: a row whose file_path was
// written by hand (or by a link) never reaches a file elsewhere.
export function isStoredKnowledgeName(name: string): boolean {
  return Boolean(name) && !/[\\/]/.test(name) && name !== '.' && name !== '..' && !name.includes('\0')
}

export function classifyContentType(mimeType: string, name: string): KnowledgeKind {
  const mime = mimeType || ''
  const lower = name.toLowerCase()
  const ends = (...suffixes: string[]) => suffixes.some((suffix) => lower.endsWith(suffix))
  if (mime.startsWith('image/')) return 'image'
  if (mime === 'application/pdf' || ends('.pdf')) return 'pdf'
  if (mime.includes('word') || ends('.docx', '.doc')) return 'word'
  if (mime.includes('sheet') || ends('.xlsx', '.xls')) return 'excel'
  if (mime.includes('presentation') || ends('.pptx', '.ppt')) return 'ppt'
  if (mime.startsWith('text/') || ends('.md', '.txt')) return 'text'
  return 'other'
}

// Bytes of a file decoded and handed on at a time: decoding tens of
// megabytes in one go holds the page for seconds, while a piece of this
// size is decoded and crosses to the host in a few tens of milliseconds.
export const TEXT_SLICE_BYTES = 512 * 1024

// The note stored in place of a text for the kinds not read yet; null for
// the kinds whose own text is stored.
function placeholderText(file: File): string | null {
  const mime = file.type || ''
  const lower = file.name.toLowerCase()
  const ends = (...suffixes: string[]) => suffixes.some((suffix) => lower.endsWith(suffix))
  if (mime.startsWith('text/') || ends('.md', '.txt')) return null
  if (mime === 'application/pdf' || ends('.pdf')) return '[PDF 文件 - 文本提取功能开发中]'
  if (mime.includes('word') || ends('.docx', '.doc')) return '[Word 文档 - 文本提取功能开发中]'
  if (mime.includes('sheet') || ends('.xlsx', '.xls')) return '[Excel 表格 - 文本提取功能开发中]'
  if (mime.includes('presentation') || ends('.pptx', '.ppt')) return '[PPT 演示文稿 - 文本提取功能开发中]'
  if (mime.startsWith('image/')) return '[图片文件 - OCR 功能开发中]'
  return '[不支持的文件类型]'
}

function blobBytes(blob: Blob): Promise<ArrayBuffer> {
  if (typeof blob.arrayBuffer === 'function') return blob.arrayBuffer()
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(reader.result as ArrayBuffer)
    reader.onerror = () => reject(reader.error)
    reader.readAsArrayBuffer(blob)
  })
}

// The next frame, or a moment where none comes (a hidden window draws none).
function nextFrame(): Promise<void> {
  return new Promise((resolve) => {
    const timer = setTimeout(resolve, 100)
    if (typeof requestAnimationFrame === 'function')
      requestAnimationFrame(() => {
        clearTimeout(timer)
        setTimeout(resolve, 0)
      })
  })
}

export interface TextPieceOptions {
  sliceBytes?: number
  // Bytes of the file read so far, after each slice.
  onProgress?: (bytesRead: number) => void
}

// The text a file keeps in the knowledge base, in pieces as it is read: a
// text file's own text (UTF-8, decoded exactly as a whole-file read would,
// a character split between two slices included), other kinds their note.
export async function* extractTextPieces(file: File, { sliceBytes = TEXT_SLICE_BYTES, onProgress }: TextPieceOptions = {}): AsyncGenerator<string> {
  const note = placeholderText(file)
  if (note !== null) {
    onProgress?.(file.size)
    yield note
    return
  }
  const decoder = new TextDecoder()
  const read = (offset: number) => blobBytes(file.slice(offset, offset + sliceBytes))
  // The next slice is read while the piece before it is handed on.
  let next: Promise<ArrayBuffer> | null = file.size > 0 ? read(0) : null
  try {
    for (let offset = 0; next; offset += sliceBytes) {
      const bytes = await next
      next = offset + sliceBytes < file.size ? read(offset + sliceBytes) : null
      const text = decoder.decode(bytes, { stream: next !== null })
      onProgress?.(Math.min(file.size, offset + bytes.byteLength))
      if (!text) continue
      // Pieces sent back to back leave the window no turn to draw: one frame
      // between two of them.
      if (offset > 0) await nextFrame()
      yield text
    }
  } finally {
    next?.catch(() => undefined)
  }
}

export async function extractTextContent(file: File): Promise<string> {
  let text = ''
  for await (const piece of extractTextPieces(file)) text += piece
  return text
}

export async function initKnowledgeStorage(): Promise<void> {
  if (!isDesktopShell()) {
    console.log('[KnowledgeStorage] Browser mode - using IndexedDB')
    return
  }
  try {
    const dir = await getKnowledgeDir()
    if (!(await exists(dir))) {
      await mkdir(dir, { recursive: true })
      console.log('[KnowledgeStorage] Created knowledge directory')
    }
  } catch (error) {
    console.error('[KnowledgeStorage] Failed to initialize storage:', error)
    throw error
  }
}

export function storedKnowledgeName(sourceName: string, nowMs: number = Date.now()): string {
  return `${nowMs}_${sanitizeKnowledgeFileName(sourceName)}`
}

// `content` may be the picked file itself.
export async function saveKnowledgeFile(sourceName: string, content: Uint8Array | Blob | string): Promise<string> {
  const storedName = storedKnowledgeName(sourceName)
  if (!isDesktopShell()) {
    console.log('[KnowledgeStorage] Browser mode - content stored in database')
    return storedName
  }
  try {
    const dir = await getKnowledgeDir()
    if (!(await exists(dir))) await mkdir(dir, { recursive: true })
    const path = `${dir}${await getPathSeparator()}${storedName}`
    // A file from the file chooser is copied by the host, path to path.
    if (typeof File !== 'undefined' && content instanceof File) await writePickedFile(path, content)
    else await writeFile(path, typeof content === 'string' ? base64ToBytes(content) : content)
    console.log('[KnowledgeStorage] Saved file: ' + path)
    return storedName
  } catch (error) {
    console.error('[KnowledgeStorage] Failed to save file:', error)
    throw error
  }
}

export async function getKnowledgeFilePath(storedName: string): Promise<string> {
  if (!isDesktopShell()) return storedName
  const name = isStoredKnowledgeName(storedName) ? storedName : sanitizeKnowledgeFileName(storedName)
  let primary = name
  try {
    const separator = await getPathSeparator()
    primary = `${await getKnowledgeDir()}${separator}${name}`
    if (await exists(primary)) return primary
    const legacy = `${await getLegacyKnowledgeDir()}${separator}${name}`
    if (await exists(legacy)) return legacy
    return primary
  } catch (error) {
    console.error('[KnowledgeStorage] Failed to get knowledge file path:', error)
    return primary
  }
}

export async function deleteKnowledgeFile(storedName: string): Promise<void> {
  if (!isDesktopShell()) return
  if (!isStoredKnowledgeName(storedName)) return
  try {
    const separator = await getPathSeparator()
    const primary = `${await getKnowledgeDir()}${separator}${storedName}`
    if (await exists(primary)) await remove(primary)
    const legacy = `${await getLegacyKnowledgeDir()}${separator}${storedName}`
    if (legacy !== primary && (await exists(legacy))) await remove(legacy)
    console.log('[KnowledgeStorage] Deleted file: ' + storedName)
  } catch (error) {
    console.error('[KnowledgeStorage] Failed to delete file:', error)
  }
}
