import { render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeBridge } from '../../lib/native/fake-bridge'
import { installFakeBridge, removeFakeBridge, resetPage } from '../../test/native'
import { PdfPreview } from './MediaPreviews'

// Both web views below report a PDF viewer; only the plain browser's draws
// a PDF inside a frame of the page.
let bridge: FakeBridge

beforeEach(async () => {
  bridge = await installFakeBridge()
  Object.defineProperty(navigator, 'pdfViewerEnabled', { configurable: true, get: () => true })
})
afterEach(async () => {
  delete (navigator as { pdfViewerEnabled?: boolean }).pdfViewerEnabled
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  await resetPage()
})

describe('the PDF viewer', () => {
  it('offers the system application in the desktop shell, without reading the file', async () => {
    const fetched = vi.fn(async () => new Response('{"success":true}', { status: 200 }))
    vi.stubGlobal('fetch', fetched)
    const path = `${bridge.home}/paper.pdf`
    bridge.files.writeText(path, '%PDF-1.4')
    render(<PdfPreview artifact={{ id: 'p', name: 'paper.pdf', type: 'pdf', path }} />)
    expect(await screen.findByText("PDF files open in your system's PDF reader.")).toBeInTheDocument()
    screen.getByRole('button', { name: 'Open in System App' }).click()
    await vi.waitFor(() => expect(fetched).toHaveBeenCalled())
    const [url, init] = fetched.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toMatch(/\/files\/open$/)
    expect(JSON.parse(String(init.body))).toMatchObject({ path })
    expect(bridge.calls.some((call) => call.command === 'plugin:fs|read_file')).toBe(false)
    expect(document.querySelector('iframe')).toBeNull()
  })

  it('draws the file in a frame in a plain browser', async () => {
    removeFakeBridge()
    vi.stubGlobal('fetch', vi.fn(async () => new Response(new Uint8Array([0x25, 0x50, 0x44, 0x46]), { status: 200 })))
    URL.createObjectURL ??= () => ''
    vi.spyOn(URL, 'createObjectURL').mockReturnValue('blob:paper')
    URL.revokeObjectURL ??= () => undefined
    render(<PdfPreview artifact={{ id: 'p', name: 'paper.pdf', type: 'pdf', path: 'https://papers.example/paper.pdf' }} />)
    await vi.waitFor(() => expect(document.querySelector('iframe')?.getAttribute('src')).toBe('blob:paper'))
  })
})
