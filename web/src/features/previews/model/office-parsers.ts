import JSZip from 'jszip'
import { makePictureUrl } from './picture-urls'

export interface DocxParagraph {
  text: string
  style: string
  isBold: boolean
  isItalic: boolean
  isHeading: boolean
  headingLevel?: number
}

export interface SheetData {
  name: string
  data: unknown[][]
}

export interface Slide {
  index: number
  title: string
  content: string[]
  imageUrl?: string
}

const WORD_NS = 'http://schemas.openxmlformats.org/wordprocessingml/2006/main'
const DRAWING_NS = 'http://schemas.openxmlformats.org/drawingml/2006/main'

function startsWith(bytes: Uint8Array, prefix: number[]): boolean {
  return prefix.every((value, index) => bytes[index] === value)
}

function parseXml(text: string): Document {
  return new DOMParser().parseFromString(text, 'application/xml')
}

// Elements by local name, namespaced or not: hand-written documents often
// carry the prefix without declaring it.
function elements(root: Document | Element, ns: string, local: string, prefix: string): Element[] {
  const found = Array.from(root.getElementsByTagNameNS(ns, local))
  return found.length > 0 ? found : Array.from(root.getElementsByTagName(`${prefix}:${local}`))
}

export async function parseDocx(bytes: Uint8Array): Promise<DocxParagraph[]> {
  if (startsWith(bytes, [0xd0, 0xcf, 0x11, 0xe0])) {
    throw new Error(
      'This is a legacy .doc file (Microsoft Word 97-2003 format). Only modern .docx files can be previewed. Please open this file with Microsoft Word.',
    )
  }
  if (!startsWith(bytes, [0x50, 0x4b])) {
    throw new Error('Invalid DOCX file: not a ZIP archive. Please ensure this is a valid .docx file.')
  }
  const zip = await JSZip.loadAsync(bytes)
  const entry = zip.file('word/document.xml')
  if (!entry) throw new Error('Invalid DOCX: missing word/document.xml')
  const xml = parseXml(await entry.async('string'))
  const paragraphs: DocxParagraph[] = []
  for (const p of elements(xml, WORD_NS, 'p', 'w')) {
    const styleElement = elements(p, WORD_NS, 'pStyle', 'w')[0]
    const style = styleElement?.getAttributeNS(WORD_NS, 'val') || styleElement?.getAttribute('w:val') || ''
    const lower = style.toLowerCase()
    const isHeading = lower.includes('heading') || lower.includes('title') || /^h\d$/i.test(style)
    const digit = /\d/.exec(style)
    const text = elements(p, WORD_NS, 't', 'w').map((t) => t.textContent ?? '').join('')
    const runProps = elements(p, WORD_NS, 'rPr', 'w')[0]
    const has = (local: string) => !!runProps && elements(runProps, WORD_NS, local, 'w').length > 0
    if (text.trim() === '') continue
    paragraphs.push({
      text,
      style,
      isBold: has('b'),
      isItalic: has('i'),
      isHeading,
      headingLevel: isHeading && digit ? Number(digit[0]) : undefined,
    })
  }
  return paragraphs
}

export interface ParsedPresentation {
  slides: Slide[]
  mediaUrls: string[]
}

function baseName(path: string): string {
  return path.split('/').pop() ?? path
}

// Media object URLs are created here and returned so the caller can revoke
// them all at once when the presentation is replaced.
export async function parsePptx(
  bytes: Uint8Array,
  makeUrl: (blob: Blob) => string = makePictureUrl,
): Promise<ParsedPresentation> {
  const zip = await JSZip.loadAsync(bytes)
  const media = new Map<string, string>()
  for (const entry of Object.values(zip.files)) {
    if (entry.dir || !entry.name.startsWith('ppt/media/')) continue
    media.set(baseName(entry.name), makeUrl(new Blob([await entry.async('arraybuffer')])))
  }
  const mediaUrls = [...media.values()]
  if (!zip.file('ppt/presentation.xml')) throw Object.assign(new Error('Invalid PPTX: missing presentation.xml'), { mediaUrls })
  const slides: Slide[] = []
  for (let n = 1; ; n += 1) {
    const slideEntry = zip.file(`ppt/slides/slide${n}.xml`)
    if (!slideEntry) break
    const xml = parseXml(await slideEntry.async('string'))
    const texts = elements(xml, DRAWING_NS, 't', 'a')
      .map((t) => (t.textContent ?? '').trim())
      .filter((text) => text !== '')
    let imageUrl: string | undefined
    const rels = zip.file(`ppt/slides/_rels/slide${n}.xml.rels`)
    if (rels) {
      const relsXml = parseXml(await rels.async('string'))
      for (const rel of Array.from(relsXml.getElementsByTagName('Relationship'))) {
        const type = rel.getAttribute('Type') ?? ''
        const target = rel.getAttribute('Target') ?? ''
        if (!type.includes('image') || !target.includes('media/')) continue
        const url = media.get(baseName(target))
        if (url) imageUrl = url
      }
    }
    slides.push({ index: n, title: texts[0] ?? `Slide ${n}`, content: texts.slice(1), imageUrl })
  }
  if (slides.length === 0) throw Object.assign(new Error('No slides found in PPTX file'), { mediaUrls })
  return { slides, mediaUrls }
}
