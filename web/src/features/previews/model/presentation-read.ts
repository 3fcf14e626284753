import JSZip from 'jszip'

// Reads a presentation without the DOM, so that it can run in a worker: the
// slides' XML is scanned for what the viewer shows (the text runs of each
// slide, its picture) instead of being parsed into a document. What it finds
// is what the page's DOM reading of the same parts finds (office-parsers.ts,
// the reading used where no worker can be made).

export const DRAWING_NS = 'http://schemas.openxmlformats.org/drawingml/2006/main'
export const MISSING_PRESENTATION = 'Invalid PPTX: missing presentation.xml'
export const NO_SLIDES = 'No slides found in PPTX file'

// A slide as read off the page's thread: its picture by the media file's
// name, which the page turns into an object URL.
export interface ReadSlide {
  index: number
  title: string
  content: string[]
  image?: string
}

const ENTITIES: Record<string, string> = { lt: '<', gt: '>', amp: '&', quot: '"', apos: "'" }

function decode(text: string): string {
  if (!text.includes('&')) return text
  return text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[A-Za-z][\w.-]*);/g, (whole, name: string) => {
    if (name[0] !== '#') return ENTITIES[name] ?? whole
    const code = name[1] === 'x' ? parseInt(name.slice(2), 16) : parseInt(name.slice(1), 10)
    return code <= 0x10ffff ? String.fromCodePoint(code) : whole
  })
}

interface Tag {
  name: string
  attributes: Map<string, string>
}

const ATTRIBUTE = /([^\s=/>]+)\s*=\s*(?:"([^"]*)"|'([^']*)')/g

function parseTag(inner: string): Tag {
  const name = /^[^\s/>]+/.exec(inner)?.[0] ?? ''
  const attributes = new Map<string, string>()
  ATTRIBUTE.lastIndex = name.length
  for (let found = ATTRIBUTE.exec(inner); found; found = ATTRIBUTE.exec(inner)) {
    if (!attributes.has(found[1])) attributes.set(found[1], decode((found[2] ?? found[3]).replace(/[\t\n\r]/g, ' ')))
  }
  return { name, attributes }
}

// The end of the tag opened at `from` (its '>'), quoted values skipped; -1
// when it is not closed.
function tagEnd(xml: string, from: number): number {
  let quote = ''
  for (let at = from; at < xml.length; at += 1) {
    const char = xml[at]
    if (quote) {
      if (char === quote) quote = ''
    } else if (char === '"' || char === "'") quote = char
    else if (char === '>') return at
  }
  return -1
}

interface ScanHandler {
  open(tag: Tag, namespaces: Map<string, string>, empty: boolean): void
  close(): void
  text(text: string): void
}

// Walks the elements and the text of `xml` in document order, with the
// namespace prefixes in scope at each element. Markup that does not close
// ends the walk, as a parser stops at its first error.
function scan(xml: string, handler: ScanHandler): void {
  const scopes: Map<string, string>[] = [new Map()]
  let at = 0
  while (at < xml.length) {
    const open = xml.indexOf('<', at)
    if (open < 0) {
      handler.text(decode(xml.slice(at)))
      return
    }
    if (open > at) handler.text(decode(xml.slice(at, open)))
    if (xml.startsWith('<!--', open)) {
      const end = xml.indexOf('-->', open + 4)
      if (end < 0) return
      at = end + 3
    } else if (xml.startsWith('<![CDATA[', open)) {
      const end = xml.indexOf(']]>', open + 9)
      if (end < 0) return
      handler.text(xml.slice(open + 9, end))
      at = end + 3
    } else if (xml.startsWith('<?', open)) {
      const end = xml.indexOf('?>', open + 2)
      if (end < 0) return
      at = end + 2
    } else if (xml.startsWith('<!', open)) {
      // A document type, with its internal subset if it has one.
      const subset = xml.indexOf('[', open)
      const close = xml.indexOf('>', open)
      const end = subset >= 0 && subset < close ? xml.indexOf(']', subset) : open
      const after = end < 0 ? -1 : xml.indexOf('>', end)
      if (after < 0) return
      at = after + 1
    } else if (xml[open + 1] === '/') {
      const end = xml.indexOf('>', open)
      if (end < 0) return
      if (scopes.length > 1) {
        scopes.pop()
        handler.close()
      }
      at = end + 1
    } else {
      const end = tagEnd(xml, open + 1)
      if (end < 0) return
      const empty = xml[end - 1] === '/'
      const tag = parseTag(xml.slice(open + 1, empty ? end - 1 : end))
      let namespaces = scopes[scopes.length - 1]
      for (const [name, value] of tag.attributes) {
        if (name !== 'xmlns' && !name.startsWith('xmlns:')) continue
        if (namespaces === scopes[scopes.length - 1]) namespaces = new Map(namespaces)
        namespaces.set(name === 'xmlns' ? '' : name.slice(6), value)
      }
      handler.open(tag, namespaces, empty)
      if (empty) handler.close()
      else scopes.push(namespaces)
      at = end + 1
    }
  }
}

function namespaceOf(name: string, namespaces: Map<string, string>): string | null {
  const colon = name.indexOf(':')
  return namespaces.get(colon < 0 ? '' : name.slice(0, colon)) || null
}

// The text of every element `local` in namespace `ns`, in document order;
// where there is none, of every element named `prefix:local` whatever its
// namespace (hand-written documents often carry the prefix without
// declaring it).
export function elementTexts(xml: string, ns: string, local: string, prefix: string): string[] {
  const byNamespace: string[][] = []
  const byName: string[][] = []
  // Per open element: the texts it adds to.
  const open: string[][][] = []
  let collecting: string[][] = []
  scan(xml, {
    open(tag, namespaces) {
      const into: string[][] = []
      const colon = tag.name.indexOf(':')
      const take = (list: string[][]) => {
        const parts: string[] = []
        into.push(parts)
        list.push(parts)
      }
      if ((colon < 0 ? tag.name : tag.name.slice(colon + 1)) === local && namespaceOf(tag.name, namespaces) === ns) take(byNamespace)
      if (tag.name === `${prefix}:${local}`) take(byName)
      open.push(into)
      if (into.length) collecting = open.flat()
    },
    close() {
      const into = open.pop()
      if (into?.length) collecting = open.flat()
    },
    text(text) {
      for (const parts of collecting) parts.push(text)
    },
  })
  return (byNamespace.length > 0 ? byNamespace : byName).map((parts) => parts.join(''))
}

// The attributes of every element named `name`, in document order.
export function elementAttributes(xml: string, name: string): Map<string, string>[] {
  const found: Map<string, string>[] = []
  scan(xml, {
    open(tag) {
      if (tag.name === name) found.push(tag.attributes)
    },
    close() {},
    text() {},
  })
  return found
}

export function baseName(path: string): string {
  return path.split('/').pop() ?? path
}

// The presentation's slides (slide1, slide2, … while they follow each
// other) with the media files they show, read one after another.
export async function openPresentationParts(bytes: Uint8Array): Promise<{ count: number; read: (index: number) => Promise<ReadSlide>; media: (name: string) => Promise<ArrayBuffer> }> {
  const zip = await JSZip.loadAsync(bytes)
  if (!zip.file('ppt/presentation.xml')) throw new Error(MISSING_PRESENTATION)
  let count = 0
  while (zip.file(`ppt/slides/slide${count + 1}.xml`)) count += 1
  if (count === 0) throw new Error(NO_SLIDES)
  const media = new Map<string, JSZip.JSZipObject>()
  for (const entry of Object.values(zip.files)) if (!entry.dir && entry.name.startsWith('ppt/media/')) media.set(baseName(entry.name), entry)
  return {
    count,
    async read(index) {
      const xml = await zip.file(`ppt/slides/slide${index}.xml`)!.async('string')
      const texts = elementTexts(xml, DRAWING_NS, 't', 'a')
        .map((text) => text.trim())
        .filter((text) => text !== '')
      let image: string | undefined
      const rels = zip.file(`ppt/slides/_rels/slide${index}.xml.rels`)
      if (rels) {
        for (const rel of elementAttributes(await rels.async('string'), 'Relationship')) {
          const type = rel.get('Type') ?? ''
          const target = rel.get('Target') ?? ''
          if (!type.includes('image') || !target.includes('media/')) continue
          if (media.has(baseName(target))) image = baseName(target)
        }
      }
      return { index, title: texts[0] ?? `Slide ${index}`, content: texts.slice(1), image }
    },
    media: (name) => media.get(name)!.async('arraybuffer'),
  }
}

// After the first slide, which comes alone so that the page can show it,
// the slides travel in pieces of this many.
export const SLIDES_PER_PIECE = 20

export type PresentationRequest = { bytes: Uint8Array }
export type PresentationReply =
  // Slides in order from where the last piece ended, with the media files
  // first shown by them; `count` is the number of slides in all.
  | { ok: true; count: number; slides: ReadSlide[]; media: { name: string; blob: Blob }[]; complete: boolean }
  | { ok: false; error: string }

// Reads the presentation slide by slide, handing each piece to `post`.
export async function readPresentation(bytes: Uint8Array, post: (reply: PresentationReply) => void): Promise<void> {
  try {
    const parts = await openPresentationParts(bytes)
    const sent = new Set<string>()
    let slides: ReadSlide[] = []
    let media: { name: string; blob: Blob }[] = []
    for (let index = 1; index <= parts.count; index += 1) {
      const slide = await parts.read(index)
      if (slide.image && !sent.has(slide.image)) {
        sent.add(slide.image)
        media.push({ name: slide.image, blob: new Blob([await parts.media(slide.image)]) })
      }
      slides.push(slide)
      const complete = index === parts.count
      if (index === 1 || slides.length === SLIDES_PER_PIECE || complete) {
        post({ ok: true, count: parts.count, slides, media, complete })
        slides = []
        media = []
      }
    }
  } catch (error) {
    post({ ok: false, error: error instanceof Error ? error.message : String(error) })
  }
}
