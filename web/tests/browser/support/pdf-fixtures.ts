// Small PDFs written by hand for the viewer's tests: text that needs one of
// the predefined CJK CMaps with a font the file does not embed, a page whose
// only image is JPEG 2000 or a photograph's size, and files pdf.js refuses in different ways.

import { deflateSync } from 'node:zlib'

type Part = string | Uint8Array

const latin1 = (text: string) => Uint8Array.from(text, (char) => char.charCodeAt(0))

// `objects` are numbered from 1; the first is the catalog.
export function buildPdf(objects: Part[][], trailerExtra = ''): Uint8Array {
  const chunks: Uint8Array[] = [latin1('%PDF-1.7\n')]
  let length = chunks[0].length
  const offsets: number[] = []
  const push = (chunk: Uint8Array) => {
    chunks.push(chunk)
    length += chunk.length
  }
  objects.forEach((parts, index) => {
    offsets.push(length)
    push(latin1(`${index + 1} 0 obj\n`))
    for (const part of parts) push(typeof part === 'string' ? latin1(part) : part)
    push(latin1('\nendobj\n'))
  })
  const xref = length
  let tail = `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`
  for (const offset of offsets) tail += `${String(offset).padStart(10, '0')} 00000 n \n`
  tail += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R ${trailerExtra}>>\nstartxref\n${xref}\n%%EOF\n`
  push(latin1(tail))
  const out = new Uint8Array(length)
  let at = 0
  for (const chunk of chunks) {
    out.set(chunk, at)
    at += chunk.length
  }
  return out
}

const stream = (dictionary: string, body: Part): Part[] => {
  const size = typeof body === 'string' ? body.length : body.length
  return [`<< ${dictionary} /Length ${size} >>\nstream\n`, body, '\nendstream']
}

// One page with `content`, its resources given as a dictionary's inside.
function onePage(content: string, resources: string, more: Part[][]): Uint8Array {
  return buildPdf([
    ['<< /Type /Catalog /Pages 2 0 R >>'],
    ['<< /Type /Pages /Kids [3 0 R] /Count 1 >>'],
    [`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents 4 0 R /Resources << ${resources} >> >>`],
    stream('', content),
    ...more,
  ])
}

function utf16Hex(text: string): string {
  return [...text].map((char) => char.charCodeAt(0).toString(16).padStart(4, '0').toUpperCase()).join('')
}

// `text` in a non-embedded CID font through a predefined UCS-2 CMap
// ("UniGB-UCS2-H" with STSong-Light and GB1, "UniJIS-UCS2-H" with
// HeiseiMin-W3 and Japan1): pdf.js reads the characters only with the CMap.
export function cjkPdf(text: string, cmap: string, font: string, ordering: string): Uint8Array {
  return onePage(`BT /F1 28 Tf 72 700 Td <${utf16Hex(text)}> Tj ET`, '/Font << /F1 5 0 R >>', [
    [`<< /Type /Font /Subtype /Type0 /BaseFont /${font} /Encoding /${cmap} /DescendantFonts [6 0 R] >>`],
    [`<< /Type /Font /Subtype /CIDFontType0 /BaseFont /${font} /CIDSystemInfo << /Registry (Adobe) /Ordering (${ordering}) /Supplement 2 >> /FontDescriptor 7 0 R >>`],
    [`<< /Type /FontDescriptor /FontName /${font} /Flags 6 /FontBBox [0 -200 1000 900] /ItalicAngle 0 /Ascent 880 /Descent -120 /CapHeight 880 /StemV 80 >>`],
  ])
}

// A 16 × 16 JPEG 2000 code stream of one red (#c02020), written by
// ImageMagick's OpenJPEG coder.
const RED_J2K =
  '/0//UQAvAAAAAAAQAAAAEAAAAAAAAAAAAAAAEAAAABAAAAAAAAAAAAADDwEBDwEBDwEB/1IADAAAAAEBBAQEAAH/XAAQQICIiJCIiJCIiJCIiJD/ZAAlAAFDcmVhdGVkIGJ5IE9wZW5KUEVHIHZlcnNpb24gMi41LjD/kAAKAAAAAAApAAH/k8f+DAYIMjeA3/iQGALWB4CAgICAgICAgICAgP/Z'

// A page filled by one JPEG 2000 image.
export function jpxPdf(): Uint8Array {
  const image = Uint8Array.from(atob(RED_J2K), (char) => char.charCodeAt(0))
  return onePage('q 612 0 0 792 0 0 cm /Im1 Do Q', '/XObject << /Im1 5 0 R >>', [stream('/Type /XObject /Subtype /Image /Width 16 /Height 16 /Filter /JPXDecode', image)])
}

// A page covered by one photograph-sized image (`width` by `height` pixels,
// left half red, right half blue), far more pixels than the viewer shows.
export function largeImagePdf(width: number, height: number): Uint8Array {
  const row = new Uint8Array(width * 3)
  for (let x = 0; x < width; x++) row.set(x < width / 2 ? [0xc0, 0x20, 0x20] : [0x20, 0x20, 0xc0], x * 3)
  const pixels = new Uint8Array(row.length * height)
  for (let y = 0; y < height; y++) pixels.set(row, y * row.length)
  const image = new Uint8Array(deflateSync(pixels))
  return onePage('q 612 0 0 792 0 0 cm /Im1 Do Q', '/XObject << /Im1 5 0 R >>', [
    stream(`/Type /XObject /Subtype /Image /Width ${width} /Height ${height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /FlateDecode`, image),
  ])
}

// Encrypted with the standard handler under a user password: its checks
// fail for the empty password, so pdf.js asks for one.
export function passwordPdf(): Uint8Array {
  return buildPdf(
    [
      ['<< /Type /Catalog /Pages 2 0 R >>'],
      ['<< /Type /Pages /Kids [3 0 R] /Count 1 >>'],
      ['<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] >>'],
      [`<< /Filter /Standard /V 1 /R 2 /Length 40 /P -4 /O <${'AB'.repeat(32)}> /U <${'CD'.repeat(32)}> >>`],
    ],
    `/Encrypt 4 0 R /ID [<${'01'.repeat(16)}> <${'01'.repeat(16)}>] `,
  )
}

// A PDF whose only page was overwritten with zeros: it opens, with one page
// that cannot be read.
export function brokenPageTreePdf(): Uint8Array {
  const bytes = onePage('BT /F1 24 Tf 72 700 Td (Lost) Tj ET', '/Font << /F1 5 0 R >>', [['<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>']])
  const text = new TextDecoder('latin1').decode(bytes)
  const from = text.indexOf('3 0 obj')
  const to = text.indexOf('4 0 obj')
  bytes.fill(0, from, to)
  return bytes
}

// `count` pages of one line each, `last` on the last page: long enough that
// reading every page's text for a search takes a while.
export function manyPagesPdf(count: number, last: string): Uint8Array {
  const kids = Array.from({ length: count }, (_, index) => `${4 + 2 * index} 0 R`).join(' ')
  const pages = Array.from({ length: count }, (_, index) => [
    [`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${5 + 2 * index} 0 R /Resources << /Font << /F1 3 0 R >> >> >>`],
    stream('', `BT /F1 24 Tf 72 700 Td (${index === count - 1 ? last : `Page ${index + 1}`}) Tj ET`),
  ])
  return buildPdf([
    ['<< /Type /Catalog /Pages 2 0 R >>'],
    [`<< /Type /Pages /Kids [${kids}] /Count ${count} >>`],
    ['<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>'],
    ...pages.flat(),
  ])
}
