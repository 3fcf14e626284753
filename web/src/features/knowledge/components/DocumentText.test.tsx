import { render, screen } from '@testing-library/react'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import { DocumentText } from './DocumentText'

const host = vi.hoisted(() => ({
  files: new Map<string, Uint8Array>(),
  readText: vi.fn(async (_id: number, offset: number, length: number) => {
    const text = '库中的文本'.slice(offset, offset + length)
    return { text, next: offset + text.length, more: false }
  }),
}))
vi.mock('../../../lib/native/fs', () => ({
  readFileRange: async (path: string, offset: number, length: number) => {
    const bytes = host.files.get(path)
    if (!bytes) throw new Error(`${path}: no such file`)
    return bytes.slice(offset, offset + length)
  },
}))
vi.mock('../../../storage/database', () => ({ readKnowledgeDocText: host.readText }))

describe('DocumentText', () => {
  beforeEach(() => {
    host.files.clear()
    host.readText.mockClear()
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  })

  it('reads a text document from its stored file, never loading the text from the database', async () => {
    host.files.set('/k/1_notes.txt', new TextEncoder().encode('\ufeff稀疏注意力\n要点一'))
    render(<DocumentText id={1} file="/k/1_notes.txt" />)
    expect((await screen.findByText(/稀疏注意力/)).textContent).toBe('稀疏注意力\n要点一')
    expect(host.readText).not.toHaveBeenCalled()
  })

  it.each([
    ['without a stored file', undefined],
    ['when the stored file cannot be read', '/k/gone.txt'],
  ])('takes the text from the database %s', async (_case, file) => {
    render(<DocumentText id={2} file={file} />)
    expect(await screen.findByText('库中的文本')).toBeTruthy()
    expect(host.readText).toHaveBeenCalledWith(2, 0, expect.any(Number))
  })
})
