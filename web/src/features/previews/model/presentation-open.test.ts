import JSZip from 'jszip'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { parsePptx, type Slide } from './office-parsers'
import { openPresentation, setPresentationWorkerForTesting, type LivePresentation, type PresentationWorkerLike } from './presentation-open'
import { readPresentation, SLIDES_PER_PIECE, type PresentationReply, type PresentationRequest } from './presentation-read'

const DRAWING = 'http://schemas.openxmlformats.org/drawingml/2006/main'
const A = `xmlns:a="${DRAWING}"`

async function zipOf(files: Record<string, string | Uint8Array>): Promise<Uint8Array> {
  const zip = new JSZip()
  for (const [name, data] of Object.entries(files)) zip.file(name, data)
  return zip.generateAsync({ type: 'uint8array', compression: 'DEFLATE' })
}

const rels = (...targets: [string, string][]) =>
  `<?xml version="1.0"?><Relationships xmlns="http://schemas.openxmlformats.org/package/2006/relationships">${targets
    .map(([type, target], at) => `<Relationship Id="r${at}" Type="${type}" Target="${target}"/>`)
    .join('')}</Relationships>`
const IMAGE = 'http://schemas.openxmlformats.org/officeDocument/2006/relationships/image'

// A presentation of the given slides (XML, with their relationships), with
// three media files of different bytes.
function presentation(slides: { xml: string; rels?: string }[]): Promise<Uint8Array> {
  const files: Record<string, string | Uint8Array> = {
    'ppt/presentation.xml': '<p/>',
    'ppt/media/image1.png': new Uint8Array([1, 1]),
    'ppt/media/image2.jpeg': new Uint8Array([2, 2]),
    'ppt/media/unused.png': new Uint8Array([3, 3]),
  }
  slides.forEach(({ xml, rels }, at) => {
    files[`ppt/slides/slide${at + 1}.xml`] = xml
    if (rels) files[`ppt/slides/_rels/slide${at + 1}.xml.rels`] = rels
  })
  return zipOf(files)
}

function bytesOf(blob: Blob): Promise<number[]> {
  return new Promise((resolve, reject) => {
    const reader = new FileReader()
    reader.onload = () => resolve(Array.from(new Uint8Array(reader.result as ArrayBuffer)))
    reader.onerror = () => reject(reader.error)
    reader.readAsArrayBuffer(blob)
  })
}

// URLs that remember their blobs; a slide's picture is compared by its bytes.
function urlMaker() {
  const blobs = new Map<string, Blob>()
  const make = (blob: Blob) => {
    const url = `blob:made-${blobs.size + 1}`
    blobs.set(url, blob)
    return url
  }
  const shown = async (slides: Slide[]) =>
    Promise.all(
      slides.map(async ({ imageUrl, ...slide }) => ({
        ...slide,
        picture: imageUrl === undefined ? undefined : await bytesOf(blobs.get(imageUrl)!),
      })),
    )
  return { make, shown, blobs }
}

// A stand-in for the worker that runs its reading in this realm.
function inProcessWorker() {
  const made: { terminated: boolean; replies: PresentationReply[]; received: Uint8Array | null }[] = []
  setPresentationWorkerForTesting(() => {
    const record = { terminated: false, replies: [] as PresentationReply[], received: null as Uint8Array | null }
    const worker: PresentationWorkerLike = {
      onmessage: null,
      onerror: null,
      postMessage({ bytes }: PresentationRequest) {
        record.received = bytes
        void readPresentation(bytes, (reply) => {
          record.replies.push(reply)
          setTimeout(() => worker.onmessage?.({ data: reply } as MessageEvent<PresentationReply>))
        })
      },
      terminate() {
        record.terminated = true
      },
    }
    made.push(record)
    return worker
  })
  return made
}

function completed(live: LivePresentation): Promise<void> {
  return new Promise((resolve) => {
    const check = () => live.state().complete && resolve()
    live.subscribe(check)
    check()
  })
}

beforeEach(() => {
  vi.stubGlobal('URL', Object.assign(class extends URL {}, { revokeObjectURL: vi.fn() }))
})

afterEach(() => {
  setPresentationWorkerForTesting(null)
  vi.unstubAllGlobals()
})

describe('a presentation read in its worker', () => {
  it.each([
    ['the usual prefixes', [{ xml: `<p:sld xmlns:p="urn:p" ${A}><a:t> Title </a:t><a:t></a:t><a:t>point</a:t></p:sld>`, rels: rels([IMAGE, '../media/image1.png']) }]],
    [
      'the drawing namespace under another prefix or as the default, beside an a:t of another namespace',
      [{ xml: `<sld xmlns:d="${DRAWING}" xmlns:a="urn:other"><a:t>not this</a:t><d:t>one</d:t><t xmlns="${DRAWING}">two</t></sld>` }],
    ],
    [
      'entities, CDATA, nested runs, comments and quoted markup',
      [
        {
          xml: `<?xml version="1.0" encoding="UTF-8" standalone="yes"?>\n<!-- <a:t>comment</a:t> --><p:sld xmlns:p="urn:p" ${A}><a:p title="a > b"><a:t>R&amp;D &lt;2&gt; &#x4E2D;&#25991; &quot;q&quot;</a:t><a:t><![CDATA[<raw> & ]]>tail</a:t><a:t>out<a:x>in</a:x>side</a:t><a:t>\n  </a:t></a:p></p:sld>`,
        },
      ],
    ],
    [
      'relationships: the last image whose media is there, others and missing ones skipped',
      [
        { xml: `<s ${A}><a:t>one</a:t></s>`, rels: rels([IMAGE, '../media/image2.jpeg'], [IMAGE, '../media/image1.png'], [IMAGE, '../media/gone.png'], ['urn:layout', '../slideLayouts/slideLayout1.xml']) },
        { xml: `<s ${A}/>`, rels: rels(['urn:layout', '../media/image2.jpeg']) },
        { xml: `<s ${A}><a:t>three</a:t></s>`, rels: rels([IMAGE, 'media/image2.jpeg']) },
      ],
    ],
  ])('gives the slides the page reads: %s', async (_name, slides) => {
    const bytes = await presentation(slides)
    const page = urlMaker()
    const expected = await page.shown((await parsePptx(bytes, page.make)).slides)
    const made = inProcessWorker()
    const worker = urlMaker()
    const live = await openPresentation(bytes, worker.make)
    await completed(live)
    expect(await worker.shown(live.state().slides)).toEqual(expected)
    expect(live.state()).toMatchObject({ count: expected.length, complete: true, error: null })
    expect(made[0].terminated).toBe(true)
    expect(made[0].received).not.toBe(bytes)
  })

  it('reads the text runs of a slide whose prefix is not declared, as the web engine’s lenient parse of it does', async () => {
    inProcessWorker()
    const live = await openPresentation(await presentation([{ xml: '<p:sld><a:t>loose</a:t><a:t>text</a:t></p:sld>' }]), () => 'blob:x')
    expect(live.state().slides).toEqual([{ index: 1, title: 'loose', content: ['text'], imageUrl: undefined }])
  })

  it('opens on the first slide alone, takes the others in pieces with each picture once, and revokes them all when closed', async () => {
    const total = SLIDES_PER_PIECE + 5
    const bytes = await presentation(
      Array.from({ length: total }, (_, at) => ({ xml: `<s ${A}><a:t>Slide ${at + 1}</a:t></s>`, rels: rels([IMAGE, at % 2 ? '../media/image2.jpeg' : '../media/image1.png']) })),
    )
    const made = inProcessWorker()
    const urls = urlMaker()
    const live = await openPresentation(bytes, urls.make)
    expect(live.state()).toMatchObject({ count: total, complete: false })
    expect(live.state().slides.map((slide) => slide.title)).toEqual(['Slide 1'])
    await completed(live)
    expect(made[0].replies.map((reply) => (reply.ok ? reply.slides.length : reply.error))).toEqual([1, SLIDES_PER_PIECE, 4])
    expect(live.state().slides.map((slide) => slide.index)).toEqual(Array.from({ length: total }, (_, at) => at + 1))
    expect(urls.blobs.size).toBe(2)
    live.dispose()
    expect(vi.mocked(URL.revokeObjectURL).mock.calls.map(([url]) => url).sort()).toEqual([...urls.blobs.keys()].sort())
  })


  it.each([
    [{ 'ppt/slides/slide1.xml': '<x/>' }, 'Invalid PPTX: missing presentation.xml'],
    [{ 'ppt/presentation.xml': '<p/>', 'ppt/slides/slide2.xml': '<x/>' }, 'No slides found in PPTX file'],
  ])('rejects a presentation without its parts with the page reading’s message', async (files, message) => {
    const bytes = await zipOf(files)
    await expect(parsePptx(bytes, () => 'blob:x')).rejects.toThrow(message)
    const made = inProcessWorker()
    await expect(openPresentation(bytes, () => 'blob:x')).rejects.toThrow(message)
    expect(made[0].terminated).toBe(true)
  })
})

describe('a presentation where no worker can be made', () => {
  const failingWorker = (): PresentationWorkerLike => {
    const worker: PresentationWorkerLike = {
      onmessage: null,
      onerror: null,
      postMessage: () => setTimeout(() => worker.onerror?.({ message: 'blocked', preventDefault() {} } as ErrorEvent)),
      terminate: () => undefined,
    }
    return worker
  }
  it.each([
    ['no workers at all', () => null],
    ['a factory that throws', () => {
      throw new Error('not allowed')
    }],
    ['a worker that fails to start', failingWorker],
  ])('is read on the page: %s', async (_name, factory) => {
    setPresentationWorkerForTesting(factory)
    const bytes = await presentation([{ xml: `<s ${A}><a:t>Only</a:t><a:t>slide</a:t></s>`, rels: rels([IMAGE, '../media/image1.png']) }])
    const urls = urlMaker()
    const live = await openPresentation(bytes, urls.make)
    expect(live.state()).toMatchObject({ count: 1, complete: true, error: null })
    expect(await urls.shown(live.state().slides)).toEqual([{ index: 1, title: 'Only', content: ['slide'], picture: [1, 1] }])
  })
})
