import JSZip from 'jszip'
import { cleanup, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AppProviders } from '../app/AppProviders'
import type { FakeBridge } from '../test/fake-bridge'
import { createDefaultSettings } from '../services/settings/model'
import { saveSettings } from '../services/settings/store'
import { parseTimestamp } from '../services/db-time'
import { createKnowledgeDoc, getKnowledgeDoc, listKnowledgeDocs } from '../storage/database'
import { installFakeBridge, resetPage } from '../test/native'
import { KnowledgePage } from './KnowledgePage'
// Loaded up front, so the lazily loaded viewers arrive within the waits below.
import '../features/previews/components/OfficePreviews'

let bridge: FakeBridge
const KNOWLEDGE = '/home/tester/.lumendesk/knowledge'

beforeEach(async () => {
  bridge = await installFakeBridge()
  for (const method of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => undefined)
  saveSettings({ ...createDefaultSettings(), language: 'en-US' })
})

afterEach(async () => {
  await resetPage()
})

// Uploads go through the fake host's database one statement at a time;
// on a busy machine that takes longer than the default wait.
const UPLOADS = { timeout: 5000 }

function renderPage() {
  const router = createMemoryRouter([{ path: '/knowledge', element: <KnowledgePage /> }], { initialEntries: ['/knowledge'] })
  render(
    <AppProviders>
      <RouterProvider router={router} />
    </AppProviders>,
  )
}

const docList = () => screen.getByRole('list', { name: 'Knowledge Base', hidden: true })
const storedNames = () => bridge.files.list(KNOWLEDGE).map((entry) => entry.name.replace(/^\d+_/, ''))

function choose(testId: string, files: File[]) {
  fireEvent.change(screen.getByTestId(testId), { target: { files } })
}

describe('KnowledgePage', () => {
  it('stores uploaded files and a folder, searches by name and deletes a file with its row', async () => {
    renderPage()
    await screen.findByText(/No documents yet|还没有文档/)
    choose('knowledge-files', [new File(['# notes'], 'a:b*c?.md', { type: '' }), new File(['x'], 'memo.docx', { type: '' })])
    await waitFor(() => expect(within(docList()).getAllByRole('listitem', { hidden: true })).toHaveLength(2), UPLOADS)
    const nested = new File(['deep'], 'b.md', { type: 'text/markdown' })
    Object.defineProperty(nested, 'webkitRelativePath', { value: 'notes/a/b.md' })
    choose('knowledge-folder', [nested])
    await waitFor(() => expect(within(docList()).getAllByRole('listitem', { hidden: true })).toHaveLength(3), UPLOADS)
    expect(storedNames().sort()).toEqual(['a_b_c_.md', 'memo.docx', 'notes_a_b.md'])
    const memoDoc = (await listKnowledgeDocs()).find((doc) => doc.filename === 'memo.docx')!
    expect(await getKnowledgeDoc(memoDoc.id)).toMatchObject({ content_type: 'word', content: '[Word 文档 - 文本提取功能开发中]' })
    const notes = (await listKnowledgeDocs()).find((doc) => doc.filename === 'a:b*c?.md')!
    expect((await getKnowledgeDoc(notes.id))?.content).toBe('# notes')
    // The second line names the folder path, never the stored name's milliseconds;
    // a single file needs no second line.
    expect(screen.getByText('📁 notes_a_b.md')).toBeInTheDocument()
    expect(screen.queryByText(/📁 \d+_/)).not.toBeInTheDocument()
    expect(screen.queryByText(/📁 memo\.docx/)).not.toBeInTheDocument()

    fireEvent.change(screen.getByPlaceholderText('Search'), { target: { value: 'MEMO' } })
    const [memo] = within(docList()).getAllByRole('listitem', { hidden: true })
    expect(within(docList()).getAllByRole('listitem', { hidden: true })).toHaveLength(1)
    fireEvent.click(within(memo).getByRole('button', { name: 'Delete', hidden: true }))
    await waitFor(() => expect(screen.getByText('No documents match your search')).toBeInTheDocument(), UPLOADS)
    expect(storedNames().sort()).toEqual(['a_b_c_.md', 'notes_a_b.md'])
    expect(await listKnowledgeDocs()).toHaveLength(2)
  })

  it('deletes nothing outside the folder for a link or a crafted stored name', async () => {
    bridge.files.put('/home/tester/.ssh/id_rsa', 'secret')
    bridge.files.put(`${KNOWLEDGE}/keep.md`, 'keep')
    await createKnowledgeDoc({ filename: 'crafted', file_type: 'text/plain', file_path: '../../.ssh/id_rsa', file_size: 6, content: 'x', content_type: 'text' })
    await createKnowledgeDoc({ filename: 'link', file_type: 'text/uri-list', file_path: `${KNOWLEDGE}/keep.md`, file_size: 0, content: 'x', content_type: 'link' })
    renderPage()
    await waitFor(() => expect(within(docList()).getAllByRole('listitem', { hidden: true })).toHaveLength(2), UPLOADS)
    for (const row of within(docList()).getAllByRole('listitem', { hidden: true })) fireEvent.click(within(row).getByRole('button', { name: 'Delete', hidden: true }))
    await waitFor(async () => expect(await listKnowledgeDocs()).toHaveLength(0), UPLOADS)
    expect(bridge.files.exists('/home/tester/.ssh/id_rsa')).toBe(true)
    expect(bridge.files.exists(`${KNOWLEDGE}/keep.md`)).toBe(true)
  })

  it('keeps no copy of a file whose row could not be written, says when nothing was added and leaves other files alone', async () => {
    bridge.files.put(`${KNOWLEDGE}/keep.md`, 'keep')
    renderPage()
    await screen.findByText(/No documents yet|还没有文档/)
    // The database refuses this one row, as a full disk or a locked file would.
    bridge.database()!.exec("CREATE TEMP TRIGGER refuse BEFORE INSERT ON knowledge_docs WHEN NEW.filename = 'broken.md' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END")
    choose('knowledge-files', [new File(['# broken'], 'broken.md')])
    expect(await screen.findByText('Adding failed', {}, UPLOADS)).toBeInTheDocument()
    expect(storedNames()).toEqual(['keep.md'])
    choose('knowledge-files', [new File(['# broken'], 'broken.md'), new File(['# good'], 'good.md')])
    expect(await screen.findByText('Successfully added 1 files', {}, UPLOADS)).toBeInTheDocument()
    await waitFor(() => expect(within(docList()).getAllByRole('listitem', { hidden: true })).toHaveLength(1), UPLOADS)
    expect((await listKnowledgeDocs()).map((doc) => doc.filename)).toEqual(['good.md'])
    expect(storedNames().sort()).toEqual(['good.md', 'keep.md'])
  })

  it('adds a link named by its host and shows its description', async () => {
    renderPage()
    fireEvent.click(await screen.findByRole('button', { name: 'Add link', hidden: true }))
    const dialog = await waitFor(() => {
      const found = [...document.querySelectorAll<HTMLElement>('[role=dialog]')].find((element) => element.textContent?.startsWith('Add link'))
      expect(found).toBeDefined()
      return found!
    }, UPLOADS)
    const [address, title] = within(dialog).getAllByRole('textbox', { hidden: true })
    expect(within(dialog).getByRole('button', { name: 'Fetch', hidden: true })).toBeDisabled()
    fireEvent.change(address, { target: { value: 'https://example.org/paper' } })
    fireEvent.change(title, { target: { value: '  ' } })
    fireEvent.change(within(dialog).getAllByRole('textbox', { hidden: true })[2], { target: { value: 'A survey' } })
    fireEvent.click(within(dialog).getByRole('button', { name: 'Add', hidden: true }))
    const row = await within(await screen.findByRole('list', { name: 'Knowledge Base', hidden: true })).findByText('example.org')
    fireEvent.click(row)
    expect(await screen.findByText('A survey')).toBeInTheDocument()
  })
  it('previews a stored Word document with the file viewer and keeps text kinds as text', async () => {
    const zip = new JSZip()
    zip.file('word/document.xml', '<w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body><w:p><w:r><w:t>Stored paragraph</w:t></w:r></w:p></w:body></w:document>')
    bridge.files.put(`${KNOWLEDGE}/1_memo.docx`, '')
    bridge.files.writeBytes(`${KNOWLEDGE}/1_memo.docx`, await zip.generateAsync({ type: 'uint8array' }))
    await createKnowledgeDoc({ filename: 'memo.docx', file_type: 'application/vnd.openxmlformats-officedocument.wordprocessingml.document', file_path: '1_memo.docx', file_size: 10, content: '[Word 文档 - 文本提取功能开发中]', content_type: 'word' })
    await createKnowledgeDoc({ filename: 'notes.md', file_type: 'text/markdown', file_path: '2_notes.md', file_size: 7, content: '# notes', content_type: 'text' })
    renderPage()
    const list = await screen.findByRole('list', { name: 'Knowledge Base', hidden: true })
    fireEvent.click(await within(list).findByText('memo.docx'))
    expect(await screen.findByText('Stored paragraph', {}, { timeout: 8000 })).toBeInTheDocument()
    expect(screen.queryByText('[Word 文档 - 文本提取功能开发中]')).not.toBeInTheDocument()
    fireEvent.click(within(docList()).getByText('notes.md'))
    expect(await screen.findByText('# notes')).toBeInTheDocument()
  })

  it('saves a copy of the selected document where the save dialog says, and reports a refusal', async () => {
    bridge.files.put(`${KNOWLEDGE}/1_memo.txt`, 'memo body')
    bridge.files.mkdir('/home/tester/Documents', true)
    await createKnowledgeDoc({ filename: 'memo.txt', file_type: 'text/plain', file_path: '1_memo.txt', file_size: 9, content: 'memo body', content_type: 'text' })
    const asked: unknown[] = []
    bridge.override('plugin:dialog|save', (args) => {
      asked.push(args)
      return '/home/tester/Documents/copy.txt'
    })
    renderPage()
    fireEvent.click(await within(await screen.findByRole('list', { name: 'Knowledge Base', hidden: true })).findByText('memo.txt'))
    fireEvent.click(await screen.findByRole('button', { name: 'Download', hidden: true }))
    await waitFor(() => expect(bridge.files.exists('/home/tester/Documents/copy.txt')).toBe(true), UPLOADS)
    expect(new TextDecoder().decode(bridge.files.readBytes('/home/tester/Documents/copy.txt'))).toBe('memo body')
    expect(asked[0]).toMatchObject({ defaultPath: 'memo.txt' })
    expect(await screen.findByText('Saved a copy to /home/tester/Documents/copy.txt')).toBeInTheDocument()

    bridge.override('plugin:dialog|save', () => '/etc/copy.txt')
    fireEvent.click(screen.getByRole('button', { name: 'Download', hidden: true }))
    expect(await screen.findByText(/^Could not save a copy: .*forbidden path/)).toBeInTheDocument()
  })

  it('says why fetching a link\'s information failed', async () => {
    const realFetch = globalThis.fetch
    vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
      if (String(input).endsWith('/files/fetch-metadata')) {
        return new Response(JSON.stringify({ success: false, error: 'HTTP 502' }), { status: 200, headers: { 'Content-Type': 'application/json' } })
      }
      return realFetch(input, init)
    })
    renderPage()
    fireEvent.click(await screen.findByRole('button', { name: 'Add link', hidden: true }))
    const address = await screen.findByPlaceholderText('https://')
    fireEvent.change(address, { target: { value: 'https://example.org/down' } })
    fireEvent.click(screen.getByRole('button', { name: 'Fetch', hidden: true }))
    expect(await screen.findByText("Could not read the page's information: HTTP 502")).toBeInTheDocument()
  })

  it('writes dates in the interface language, whatever the system locale', async () => {
    await createKnowledgeDoc({ filename: 'dated.md', file_type: 'text/markdown', file_path: '1_dated.md', file_size: 1, content: 'x', content_type: 'text' })
    const [doc] = await listKnowledgeDocs()
    for (const language of ['en-US', 'zh-CN'] as const) {
      saveSettings({ ...createDefaultSettings(), language })
      renderPage()
      const expected = parseTimestamp(doc.created_at)!.toLocaleDateString(language)
      const list = await screen.findByRole('list', { name: language === 'en-US' ? 'Knowledge Base' : '知识库', hidden: true })
      expect(await within(list).findByText(new RegExp(`• ${expected.replace(/[./]/g, '\\$&')}$`))).toBeInTheDocument()
      cleanup()
    }
  })
})
