import { render, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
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
