import JSZip from 'jszip'
import { render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { FakeBridge } from '../../../test/fake-bridge'
import { installFakeBridge, resetPage } from '../../../test/native'
import type { Artifact, ArtifactType } from '../../../lib/artifact'
import { PREVIEW_SIZE_LIMIT } from '../../../lib/file-utils'
import { FilePreview, fileViewerFor } from './FilePreview'
// Loaded up front, so the lazily loaded viewers arrive within the waits below.
import './OfficePreviews'

let bridge: FakeBridge

beforeEach(async () => {
  bridge = await installFakeBridge()
})
afterEach(async () => {
  await resetPage()
})

function artifact(type: ArtifactType, name: string, extra: Partial<Artifact> = {}): Artifact {
  return { id: name, name, type, path: `${bridge.home}/${name}`, ...extra }
}

describe('viewer choice', () => {
  it.each([
    ['image', 'image'], ['pdf', 'pdf'], ['document', 'docx'], ['spreadsheet', 'excel'],
    ['presentation', 'pptx'], ['audio', 'audio'], ['video', 'video'], ['font', 'font'],
  ] as const)('shows %s files with the %s viewer', (type, viewer) => {
    expect(fileViewerFor(artifact(type, 'x'))).toBe(viewer)
  })

  it('leaves office types without a path and text types to the caller', () => {
    expect(fileViewerFor({ id: 'a', name: 'a.docx', type: 'document', content: 'x' })).toBeNull()
    expect(fileViewerFor({ id: 'b', name: 'b.md', type: 'markdown', content: 'x' })).toBeNull()
  })
})

describe('reading local files', () => {
  function sizedStat(size: number) {
    bridge.override('plugin:fs|stat', () => ({ isFile: true, isDirectory: false, isSymlink: false, size, mtime: 0 }))
  }

  it('shows the too-large view one byte over the limit without reading the file', async () => {
    sizedStat(PREVIEW_SIZE_LIMIT + 1)
    render(<FilePreview artifact={artifact('document', 'big.docx')} />)
    expect(await screen.findByText('File size: 50.0 MB')).toBeInTheDocument()
    expect(screen.getByText('This file is too large to preview in the app.')).toBeInTheDocument()
    expect(bridge.calls.some((call) => call.command === 'plugin:fs|read_file')).toBe(false)
  })

  it('reads a file of exactly the limit', async () => {
    const zip = new JSZip()
    zip.file('word/document.xml', '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Hello</w:t></w:r></w:p></w:body></w:document>')
    bridge.files.writeBytes(`${bridge.home}/ok.docx`, await zip.generateAsync({ type: 'uint8array' }))
    sizedStat(PREVIEW_SIZE_LIMIT)
    render(<FilePreview artifact={artifact('document', 'ok.docx')} />)
    expect(await screen.findByText('Hello')).toBeInTheDocument()
    expect(screen.getByText('1 paragraphs')).toBeInTheDocument()
  })

  it('shows the read failure with a way to open the file elsewhere', async () => {
    bridge.files.writeText(`${bridge.home}/old.docx`, 'plain text')
    render(<FilePreview artifact={artifact('document', 'old.docx')} />)
    expect(await screen.findByText(/Invalid DOCX file: not a ZIP archive/)).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Open in Word' })).toBeInTheDocument()
  })

  it('reports a missing path in the viewer’s own words', async () => {
    render(<FilePreview artifact={{ id: 'i', name: 'pic.png', type: 'image' }} />)
    expect(await screen.findByText('No image file path available')).toBeInTheDocument()
  })
})
