import { render, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { setPictureWorkerForTesting, shownSize, type PictureReply, type PictureRequest, type PictureWorkerLike } from '../model/picture-decode'
import { makePictureUrl, revokePictureUrl } from '../model/picture-urls'
import { isStillPicture, StillImage } from './StillImage'

const PNG_SIGNATURE = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]

// A PNG's signature and chunks (their data empty, their checksums zero).
function png(...chunks: string[]): Uint8Array<ArrayBuffer> {
  const bytes = [...PNG_SIGNATURE]
  for (const type of chunks) bytes.push(0, 0, 0, 0, ...[...type].map((c) => c.charCodeAt(0)), 0, 0, 0, 0)
  return new Uint8Array(bytes)
}

describe('isStillPicture', () => {
  it.each([
    ['a PNG', png('IHDR', 'IDAT', 'IEND'), true],
    ['an animated PNG', png('IHDR', 'acTL', 'IDAT', 'IEND'), false],
    ['a PNG cut before its data', png('IHDR'), false],
    ['a JPEG', new Uint8Array([0xff, 0xd8, 0xff, 0xe0]), true],
    ['a BMP', new Uint8Array([0x42, 0x4d, 0, 0]), true],
    ['a GIF', new Uint8Array([...'GIF89a'].map((c) => c.charCodeAt(0))), false],
    ['an SVG', new TextEncoder().encode('<svg xmlns="http://www.w3.org/2000/svg"/>'), false],
    ['nothing', new Uint8Array(), false],
  ])('%s', (_name, bytes, still) => {
    expect(isStillPicture(bytes)).toBe(still)
  })
})

// jsdom's Blob cannot give its bytes as a promise; the web view's can.
if (!Blob.prototype.arrayBuffer)
  Object.defineProperty(Blob.prototype, 'arrayBuffer', {
    configurable: true,
    value(this: Blob) {
      return new Promise((resolve) => {
        const reader = new FileReader()
        reader.onload = () => resolve(reader.result)
        reader.readAsArrayBuffer(this)
      })
    },
  })

describe('StillImage', () => {
  const bitmaps: { close: ReturnType<typeof vi.fn> }[] = []
  const drawImage = vi.fn()
  let made = 0
  const still = () => makePictureUrl(new Blob([png('IHDR', 'IDAT')]))

  beforeEach(() => {
    bitmaps.length = 0
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => `blob:page/${++made}`), revokeObjectURL: vi.fn() }))
    vi.stubGlobal('createImageBitmap', async () => {
      const bitmap = { width: 2400, height: 1600, close: vi.fn() }
      bitmaps.push(bitmap)
      return bitmap
    })
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ drawImage } as unknown as CanvasRenderingContext2D)
  })
  afterEach(() => vi.unstubAllGlobals())

  it('draws a still picture on a canvas, closes its bitmap and empties the canvas when it goes', async () => {
    const { unmount } = render(<StillImage src={still()} alt="热图" />)
    const canvas = (await screen.findByRole('img', { name: '热图' })) as HTMLCanvasElement
    await waitFor(() => expect(canvas.width).toBe(2400))
    expect(canvas.height).toBe(1600)
    expect(drawImage).toHaveBeenCalledWith(bitmaps[0], 0, 0, 2400, 1600)
    expect(bitmaps[0].close).toHaveBeenCalled()
    unmount()
    expect([canvas.width, canvas.height]).toEqual([0, 0])
  })

  it('draws no wider than asked', async () => {
    const { container } = render(<StillImage src={still()} alt="" maxWidth={240} />)
    const canvas = container.querySelector('canvas')!
    await waitFor(() => expect(canvas.width).toBe(240))
    expect(canvas.height).toBe(160)
  })

  it.each([
    ['an animated picture', () => makePictureUrl(new Blob(['GIF89a']))],
    ['a picture the canvas cannot decode', () => {
      vi.stubGlobal('createImageBitmap', () => Promise.reject(new DOMException('bad', 'InvalidStateError')))
      return still()
    }],
    ['a picture whose URL was revoked', () => {
      const url = still()
      revokePictureUrl(url)
      return url
    }],
    ['an address of the page', () => 'https://example.com/figure.png'],
  ])('shows %s through an <img>', async (_name, source) => {
    const src = source()
    const { container } = render(<StillImage src={src} alt="图" />)
    await waitFor(() => expect(container.querySelector('img')).toHaveAttribute('src', src))
    expect(screen.getByRole('img', { name: '图' }).tagName).toBe('IMG')
    expect(container.querySelector('canvas')).toHaveProperty('width', 0)
  })
})

describe('shownSize', () => {
  it.each([
    ['a photograph in a wide box: enough to fill it either way', { width: 8000, height: 8000 }, { width: 1200, height: 800 }, { width: 1200, height: 1200 }],
    ['a landscape picture in a box its height fills', { width: 2400, height: 1600 }, { width: 1000, height: 900 }, { width: 1350, height: 900 }],
    ['a picture smaller than its box, never enlarged', { width: 300, height: 200 }, { width: 1200, height: 800 }, { width: 300, height: 200 }],
    ['a box not laid out: the whole picture', { width: 2400, height: 1600 }, { width: 0, height: 0 }, { width: 2400, height: 1600 }],
    ['a thumbnail no wider than asked', { width: 1600, height: 900 }, { width: 800, height: 450, maxWidth: 384 }, { width: 384, height: 216 }],
  ])('%s', (_name, natural, box, size) => {
    expect(shownSize(natural, box)).toEqual(size)
  })
})

describe('StillImage at the size of its box', () => {
  const drawImage = vi.fn()
  let box = { width: 1200, height: 800 }
  let resized: (() => void) | null = null
  const requests: PictureRequest[] = []
  const workers: { terminated: boolean }[] = []

  beforeEach(() => {
    requests.length = 0
    workers.length = 0
    box = { width: 1200, height: 800 }
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => `blob:page/box-${Math.random()}`), revokeObjectURL: vi.fn() }))
    vi.stubGlobal('createImageBitmap', () => Promise.reject(new Error('decoded on the page')))
    vi.stubGlobal(
      'ResizeObserver',
      class {
        constructor(callback: () => void) {
          resized = callback
        }
        observe() {}
        disconnect() {}
      },
    )
    vi.spyOn(HTMLElement.prototype, 'clientWidth', 'get').mockImplementation(() => box.width)
    vi.spyOn(HTMLElement.prototype, 'clientHeight', 'get').mockImplementation(() => box.height)
    vi.spyOn(HTMLCanvasElement.prototype, 'getContext').mockReturnValue({ drawImage } as unknown as CanvasRenderingContext2D)
    // A worker that decodes an 8000×8000 photograph to the size asked.
    setPictureWorkerForTesting(() => {
      const record = { terminated: false }
      workers.push(record)
      const worker: PictureWorkerLike = {
        onmessage: null,
        onerror: null,
        postMessage(request) {
          requests.push(request)
          const size = shownSize({ width: 8000, height: 8000 }, request.box)
          const reply: PictureReply = { ok: true, bitmap: { ...size, close: vi.fn() } as unknown as ImageBitmap, natural: { width: 8000, height: 8000 } }
          setTimeout(() => worker.onmessage?.({ data: reply } as MessageEvent<PictureReply>), 0)
        },
        terminate() {
          record.terminated = true
        },
      }
      return worker
    })
  })
  afterEach(() => {
    setPictureWorkerForTesting(null)
    vi.restoreAllMocks()
    vi.unstubAllGlobals()
  })

  it('decodes in a worker for the box it is shown in, and again larger when the box grows', async () => {
    const src = makePictureUrl(new Blob([png('IHDR', 'IDAT')]))
    const { container } = render(
      <div style={{ padding: 16 }}>
        <StillImage src={src} alt="照片" />
      </div>,
    )
    const canvas = container.querySelector('canvas')!
    await waitFor(() => expect(canvas.width).toBe(1168))
    expect(canvas.height).toBe(1168)
    expect(requests[0].box).toMatchObject({ width: 1168, height: 768 })
    expect(workers[0].terminated).toBe(true)
    box = { width: 600, height: 400 }
    resized?.()
    expect(requests).toHaveLength(1)
    box = { width: 1600, height: 1000 }
    resized?.()
    await waitFor(() => expect(canvas.width).toBe(1568))
    revokePictureUrl(src)
  })

  it('decodes the pictures shown together one after another in one worker, each for its own box', async () => {
    const src = makePictureUrl(new Blob([png('IHDR', 'IDAT')]))
    const { container } = render(
      <div>
        <StillImage src={src} alt="幻灯片" />
        <StillImage src={src} alt="" maxWidth={384} />
      </div>,
    )
    const [slide, thumbnail] = container.querySelectorAll('canvas')
    await waitFor(() => expect([slide.width, thumbnail.width]).toEqual([1200, 384]))
    // Each canvas has the bitmap decoded for it.
    expect(drawImage).toHaveBeenCalledWith(expect.objectContaining({ width: 1200 }), 0, 0, 1200, 1200)
    expect(drawImage).toHaveBeenCalledWith(expect.objectContaining({ width: 384 }), 0, 0, 384, 384)
    expect(workers).toHaveLength(1)
    expect(workers[0].terminated).toBe(true)
    revokePictureUrl(src)
  })
})
