import JSZip from 'jszip'
import { describe, expect, it } from 'vitest'
import { parseDocx, parsePptx } from './office-parsers'

const W = 'xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"'
const A = 'xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"'

async function zipOf(files: Record<string, string | Uint8Array>): Promise<Uint8Array> {
  const zip = new JSZip()
  for (const [name, data] of Object.entries(files)) zip.file(name, data)
  return zip.generateAsync({ type: 'uint8array' })
}

function paragraph(style: string, runProps: string, ...texts: string[]): string {
  const pPr = style ? `<w:pPr><w:pStyle w:val="${style}"/></w:pPr>` : ''
  return `<w:p>${pPr}<w:r>${runProps ? `<w:rPr>${runProps}</w:rPr>` : ''}${texts.map((t) => `<w:t>${t}</w:t>`).join('')}</w:r></w:p>`
}

describe('parseDocx', () => {
  it('reads paragraphs with styles, headings and run properties, dropping blank ones', async () => {
    const body = [
      paragraph('Heading2', '', 'Intro', 'duction'),
      paragraph('Title', '', 'The title'),
      paragraph('h3', '', 'Short'),
      paragraph('', '<w:b/>', 'Bold text'),
      paragraph('', '<w:i/>', 'Italic'),
      paragraph('', '', '   '),
    ].join('')
    const bytes = await zipOf({ 'word/document.xml': `<w:document ${W}><w:body>${body}</w:body></w:document>` })
    const paragraphs = await parseDocx(bytes)
    expect(paragraphs).toEqual([
      { text: 'Introduction', style: 'Heading2', isBold: false, isItalic: false, isHeading: true, headingLevel: 2 },
      { text: 'The title', style: 'Title', isBold: false, isItalic: false, isHeading: true, headingLevel: undefined },
      { text: 'Short', style: 'h3', isBold: false, isItalic: false, isHeading: true, headingLevel: 3 },
      { text: 'Bold text', style: '', isBold: true, isItalic: false, isHeading: false, headingLevel: undefined },
      { text: 'Italic', style: '', isBold: false, isItalic: true, isHeading: false, headingLevel: undefined },
    ])
  })

  it.each([
    [new Uint8Array([0xd0, 0xcf, 0x11, 0xe0, 0xa1]), 'This is a legacy .doc file'],
    [new TextEncoder().encode('just text'), 'Invalid DOCX file: not a ZIP archive.'],
  ])('names the format of a file that is not a DOCX', async (bytes, message) => {
    await expect(parseDocx(bytes)).rejects.toThrow(message)
  })

  it('reports an archive without the document part', async () => {
    await expect(parseDocx(await zipOf({ 'other.xml': '<x/>' }))).rejects.toThrow('Invalid DOCX: missing word/document.xml')
  })
})

describe('parsePptx', () => {
  const slide = (...texts: string[]) => `<p:sld ${A} xmlns:p="urn:p"><a:t>${texts.join('</a:t><a:t>')}</a:t></p:sld>`
  const imageRel = (target: string) =>
    `<Relationships><Relationship Id="r1" Type="http://x/relationships/image" Target="${target}"/></Relationships>`

  it('reads consecutive slides with titles, content and media images', async () => {
    const bytes = await zipOf({
      'ppt/presentation.xml': '<p/>',
      'ppt/media/image1.png': new Uint8Array([1]),
      'ppt/slides/slide1.xml': slide(' Title one ', '', 'point a', 'point b'),
      'ppt/slides/_rels/slide1.xml.rels': imageRel('../media/image1.png'),
      'ppt/slides/slide2.xml': slide(' '),
      'ppt/slides/_rels/slide2.xml.rels': imageRel('../media/missing.png'),
      'ppt/slides/slide4.xml': slide('unreachable'),
    })
    let made = 0
    const { slides, mediaUrls } = await parsePptx(bytes, () => `blob:media-${++made}`)
    expect(mediaUrls).toEqual(['blob:media-1'])
    expect(slides).toEqual([
      { index: 1, title: 'Title one', content: ['point a', 'point b'], imageUrl: 'blob:media-1' },
      { index: 2, title: 'Slide 2', content: [], imageUrl: undefined },
    ])
  })

  it.each([
    [{ 'ppt/slides/slide1.xml': '<x/>' }, 'Invalid PPTX: missing presentation.xml'],
    [{ 'ppt/presentation.xml': '<p/>', 'ppt/slides/slide2.xml': '<x/>' }, 'No slides found in PPTX file'],
  ])('rejects a presentation without its parts', async (files, message) => {
    await expect(parsePptx(await zipOf(files), () => 'blob:x')).rejects.toThrow(message)
  })
})
