import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { SHOWN } from './support/browser'
import { brokenPageTreePdf, cjkPdf, jpxPdf, largeImagePdf, manyPagesPdf, passwordPdf } from './support/pdf-fixtures'
import { standInBuilt } from './support/stand-in'
import { openStandInApp, type StandInApp } from './support/stand-in-app'

// PDFs as researchers have them, in the knowledge page's viewer (the same
// viewer as the task page's): CJK text that needs a predefined CMap, a page
// drawn from a JPEG 2000 image, and files that cannot be shown, each told
// apart in the interface's language.

let app: StandInApp
const page = () => app.page
const knowledgeDir = () => `${app.standIn.home}/.lumendesk/knowledge`
const detail = () => page().getByTestId('knowledge-detail')
// The colours of the shown page's canvas at the given points, each a pair of
// fractions of its width and height.
const pixelsAt = (points: [number, number][]) =>
  detail()
    .locator('canvas')
    .evaluate(
      (canvas: HTMLCanvasElement, at) => {
        const context = canvas.getContext('2d')!
        return at.map(([x, y]) => Array.from(context.getImageData(Math.floor(canvas.width * x), Math.floor(canvas.height * y), 1, 1).data))
      },
      points,
    )
const fetched: string[] = []

async function addPdf(name: string, bytes: Uint8Array) {
  const stored = `${Date.now()}_${name}`
  app.bridge.files.writeBytes(`${knowledgeDir()}/${stored}`, bytes)
  await app.execute('INSERT INTO knowledge_docs (filename, file_type, file_path, file_size, content, content_type) VALUES ($1, $2, $3, $4, $5, $6)', [
    name,
    'application/pdf',
    stored,
    bytes.length,
    '[PDF 文件 - 文本提取功能开发中]',
    'pdf',
  ])
}

async function show(name: string) {
  await page().goto(app.server.origin + '/knowledge')
  await page().getByRole('list', { name: '知识库' }).getByRole('button').filter({ hasText: name }).click()
  await expect.poll(() => detail().textContent(), SHOWN).not.toContain('Loading PDF...')
}

describe.skipIf(!standInBuilt())('PDF viewer with CJK text, JPEG 2000 and damaged files', () => {
  beforeAll(async () => {
    app = await openStandInApp()
    page().on('request', (request) => fetched.push(new URL(request.url()).pathname))
    app.bridge.files.mkdir(knowledgeDir(), true)
    await addPdf('chinese.pdf', cjkPdf('稀疏注意力研究', 'UniGB-UCS2-H', 'STSong-Light', 'GB1'))
    await addPdf('japanese.pdf', cjkPdf('日本語の論文です', 'UniJIS-UCS2-H', 'HeiseiMin-W3', 'Japan1'))
    await addPdf('scan.pdf', jpxPdf())
    await addPdf('photo.pdf', largeImagePdf(2400, 3200))
    await addPdf('locked.pdf', passwordPdf())
    await addPdf('broken.pdf', brokenPageTreePdf())
    await addPdf('notes.pdf', new TextEncoder().encode('plain notes saved under a .pdf name\n'))
    await addPdf('long.pdf', manyPagesPdf(300, 'Closing remarks'))
  })

  afterAll(async () => {
    await app?.close()
  })

  it.each([
    ['chinese.pdf', '稀疏注意力研究', 'UniGB-UCS2-H.bcmap'],
    ['japanese.pdf', '日本語の論文です', 'UniJIS-UCS2-H.bcmap'],
  ])('gives the text of %s through its CMap from our own origin', async (name, text, cmap) => {
    await show(name)
    const layer = detail().getByTestId('pdf-text-layer')
    await expect.poll(() => layer.textContent(), SHOWN).toBe(text)
    expect(fetched).toContain(`/pdfjs/cmaps/${cmap}`)
  })

  it('draws a page whose image is JPEG 2000', async () => {
    await show('scan.pdf')
    // The middle of the page is the image's red (#c02020, give or take
    // what the lossy code stream kept).
    const red = async () => {
      const [[r, g, b]] = await pixelsAt([[0.5, 0.5]])
      return r > 160 && g < 80 && b < 80
    }
    await expect.poll(red, SHOWN).toBe(true)
    expect(fetched.some((path) => path.startsWith('/pdfjs/wasm/openjpeg'))).toBe(true)
  })

  it('draws the whole of an image with far more pixels than the page shows', async () => {
    await show('photo.pdf')
    // Scaled down before it is drawn, the image still fills the page: red
    // on the left, blue on the right, top to bottom.
    const points = [0.25, 0.75].flatMap((x) => [0.05, 0.5, 0.95].map((y): [number, number] => [x, y]))
    const colours = async () =>
      (await pixelsAt(points)).map(([r, , b]) => (r > 160 && b < 80 ? 'red' : b > 160 && r < 80 ? 'blue' : `${r},${b}`))
    await expect.poll(colours, SHOWN).toEqual(['red', 'red', 'red', 'blue', 'blue', 'blue'])
  })

  it.each([
    ['locked.pdf', '此 PDF 受密码保护，无法在此显示。'],
    ['notes.pdf', '此 PDF 文件已损坏，或不是 PDF 文件。'],
    ['broken.pdf', '第 1 页无法绘制：文件可能已损坏。'],
  ])('tells what keeps %s from being shown', async (name, message) => {
    await show(name)
    await expect.poll(() => detail().textContent(), SHOWN).toContain(message)
    expect(await detail().textContent()).not.toContain('No password given')
  })

  it('goes to the match of an Enter pressed before the pages were read for the search', async () => {
    await show('long.pdf')
    const search = detail().getByRole('searchbox', { name: '在文档中搜索' })
    await search.fill('closing')
    await search.press('Enter')
    await expect.poll(() => detail().locator('mark.lumen-pdf-match').allTextContents(), SHOWN).toEqual(['Closing'])
    expect(await detail().getByRole('textbox', { name: '页码' }).inputValue()).toBe('300')
  })

  it('ends the document and its worker when the viewer closes', async () => {
    const pdfWorkers = () => page().workers().filter((worker) => /pdf\.worker/.test(worker.url())).length
    await show('chinese.pdf')
    await expect.poll(() => detail().getByTestId('pdf-text-layer').textContent(), SHOWN).toBe('稀疏注意力研究')
    expect(pdfWorkers()).toBe(1)
    await detail().getByRole('button', { name: '关闭' }).click()
    await expect.poll(pdfWorkers, SHOWN).toBe(0)
  })
})
