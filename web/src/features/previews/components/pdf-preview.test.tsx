import { render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeBridge } from '../../../test/fake-bridge'
import { installFakeBridge, resetPage } from '../../../test/native'
import { PdfPreview } from './MediaPreviews'

// pdf.js draws only in a real browser (the browser tests look at the drawn
// pages); here the viewer stands in for it, to see what the preview hands
// over in the desktop shell.
vi.mock('./PdfDocumentView', () => ({
  default: ({ bytes, onOpenExternal }: { bytes: Uint8Array; onOpenExternal?: () => void }) => (
    <div>
      <output aria-label="bytes">{new TextDecoder().decode(bytes)}</output>
      <button onClick={onOpenExternal}>Open in System App</button>
    </div>
  ),
}))

let bridge: FakeBridge

beforeEach(async () => {
  bridge = await installFakeBridge()
})
afterEach(async () => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
  await resetPage()
})

describe('the PDF preview', () => {
  it('reads the file for the in-app viewer in the desktop shell and keeps the system application', async () => {
    const fetched = vi.fn(async () => new Response('{"success":true}', { status: 200 }))
    vi.stubGlobal('fetch', fetched)
    const path = `${bridge.home}/paper.pdf`
    bridge.files.writeText(path, '%PDF-1.4 body')
    render(<PdfPreview artifact={{ id: 'p', name: 'paper.pdf', type: 'pdf', path }} />)
    expect((await screen.findByLabelText('bytes')).textContent).toBe('%PDF-1.4 body')
    screen.getByRole('button', { name: 'Open in System App' }).click()
    await vi.waitFor(() => expect(fetched).toHaveBeenCalled())
    const [url, init] = fetched.mock.calls[0] as unknown as [string, RequestInit]
    expect(url).toMatch(/\/files\/open$/)
    expect(JSON.parse(String(init.body))).toMatchObject({ path })
  })
})
