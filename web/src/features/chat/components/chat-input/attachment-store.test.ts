import { afterEach, describe, expect, it } from 'vitest'
import { bytesToBase64 } from '../../../../lib/base64'
import { installFakeBridge, resetPage } from '../../../../test/native'
import { createMessage, createTask } from '../../../../storage/database'
import {
  attachmentFileName,
  beginSavingAttachments,
  loadAttachments,
  sanitizeAttachmentName,
  saveAttachments,
  saveUploadToTemp,
  uploadFileName,
} from './attachment-store'
import { removeAllUploads, removeStaleUploads, removeTaskUploads } from '../../../../storage/uploads'
import type { MessageAttachment } from './attachment-types'
import { attachmentMimeType } from './mime-types'
import { findModelOption, parseModelValue } from './model-value'

const SESSION = '/home/tester/.lumendesk/sessions/s1'
const FOLDER = `${SESSION}/attachments`
const dataUrl = (text: string) => `data:text/plain;base64,${btoa(text)}`
const attachment = (name: string, fields: Partial<MessageAttachment> = {}): MessageAttachment => ({
  id: `a-${name}`,
  type: 'file',
  name,
  data: dataUrl(`content of ${name}`),
  mimeType: 'text/plain',
  ...fields,
})

describe('attachment names', () => {
  it.each([
    ['report.pdf', 'report.pdf'],
    ['  a/b\\\\c.txt ', 'a_b_c.txt'],
    ['../../etc/passwd', '.._.._etc_passwd'],
    ['..', ''],
    ['.', ''],
    ['//', '_'],
    ['C:evil.txt', ''],
    ['bell\u0007.txt', ''],
    ['line\nbreak.txt', ''],
  ])('sanitises %j to %j', (name, expected) => {
    expect(sanitizeAttachmentName(name)).toBe(expected)
  })

  it('stamps a second file of the same name and generates one for a refused name', async () => {
    const taken = new Set([`${FOLDER}/notes.md`, `${FOLDER}/archive`])
    const present = async (path: string) => taken.has(path)
    expect(await attachmentFileName(FOLDER, 'fresh.md', present)).toBe('fresh.md')
    expect(await attachmentFileName(FOLDER, 'notes.md', present)).toMatch(/^notes-\d+-[0-9a-z]{6}\.md$/)
    expect(await attachmentFileName(FOLDER, 'archive', present)).toMatch(/^archive-\d+-[0-9a-z]{6}$/)
    expect(await attachmentFileName(FOLDER, '..', present)).toMatch(/^\d+-[0-9a-z]{6}$/)
    expect(await attachmentFileName(FOLDER, 'a:b.png', present)).toMatch(/^\d+-[0-9a-z]{6}\.png$/)
  })

  it.each([
    ['photo.PNG', 'image/png'],
    ['/x/y.jpeg', 'image/jpeg'],
    ['a.svg', 'image/svg+xml'],
    ['doc.pdf', 'application/pdf'],
    ['data.json', 'application/json'],
    ['notes.txt', 'text/plain'],
    ['book.docx', 'application/octet-stream'],
    ['README', 'application/octet-stream'],
  ])('types %s as %s', (path, type) => {
    expect(attachmentMimeType(path)).toBe(type)
  })

  it.each([
    ['report.final.pdf', /^\d+-[0-9a-z]{6}\.pdf$/],
    ['Makefile', /^\d+-[0-9a-z]{6}\.Makefile$/],
    ['trailing.', /^\d+-[0-9a-z]{6}\.bin$/],
  ])('names the upload of %s', (name, pattern) => {
    expect(uploadFileName(name)).toMatch(pattern)
  })

  it('reads a model value whose name holds ":" by its first ":"', () => {
    expect(parseModelValue('a:b:c')).toEqual({ providerId: 'a', modelName: 'b:c' })
    const options = [{ providerId: 'a', providerName: 'A', modelName: 'b:c', apiKey: '', baseUrl: '' }]
    expect(findModelOption(options, 'a:b:c')?.modelName).toBe('b:c')
    expect(findModelOption(options, 'a:b')).toBeUndefined()
  })
})

describe('attachment storage', () => {
  afterEach(resetPage)

  it('copies two attachments of one name to two files and keeps one already in the folder', async () => {
    const bridge = await installFakeBridge()
    const inside = `${FOLDER}/kept.txt`
    bridge.files.mkdir(FOLDER, true)
    bridge.files.writeBytes(inside, new TextEncoder().encode('kept'))
    const refs = await saveAttachments(SESSION, [attachment('same.txt'), attachment('same.txt'), attachment('kept.txt', { path: inside, data: '' })])
    expect(refs[0].path).toBe(`${FOLDER}/same.txt`)
    expect(refs[1].path).toMatch(/^\/home\/tester\/\.lumendesk\/sessions\/s1\/attachments\/same-\d+-[0-9a-z]{6}\.txt$/)
    expect(refs[2].path).toBe(inside)
    expect(new TextDecoder().decode(bridge.files.readBytes(refs[1].path))).toBe('content of same.txt')
  })

  it('takes a copy begun at sending once, for the same attachments as the task page passes them on', async () => {
    const bridge = await installFakeBridge()
    bridge.files.mkdir('/home/tester/.lumendesk/uploads', true)
    const upload = '/home/tester/.lumendesk/uploads/1-abcdef.pdf'
    bridge.files.writeBytes(upload, new TextEncoder().encode('paper'))
    const sent = [attachment('paper.pdf', { path: upload, data: '' })]
    beginSavingAttachments(SESSION, sent)
    // The page gets the attachments through the history's state: equal, not the same objects.
    const refs = await saveAttachments(`${SESSION}/`, structuredClone(sent))
    expect(refs).toEqual([{ id: 'a-paper.pdf', type: 'file', name: 'paper.pdf', mimeType: 'text/plain', path: `${FOLDER}/paper.pdf`, upload }])
    expect(bridge.files.list(FOLDER).map((entry) => entry.name)).toEqual(['paper.pdf'])
    // Taken once: a later save of the same attachments copies them again.
    const again = await saveAttachments(SESSION, sent)
    expect(again[0].path).toMatch(/\/attachments\/paper-\d+-[0-9a-z]{6}\.pdf$/)
    // Other attachments or another folder are not served the begun copy.
    beginSavingAttachments(SESSION, [attachment('a.txt')])
    const other = await saveAttachments('/home/tester/.lumendesk/sessions/s2', [attachment('a.txt')])
    expect(other[0].path).toBe('/home/tester/.lumendesk/sessions/s2/attachments/a.txt')
  })

  it('never writes outside the folder, and falls back to the data on failure', async () => {
    const bridge = await installFakeBridge()
    const sneaky = attachment('../../../escape.txt')
    const refs = await saveAttachments(SESSION, [sneaky, attachment('empty.txt', { data: '' })])
    expect(refs[0].path.startsWith(`${FOLDER}/`)).toBe(true)
    expect(refs[0].path).not.toContain('/../')
    expect(bridge.files.exists('/home/tester/.lumendesk/escape.txt')).toBe(false)
    expect(refs[1].path).toBe('')
  })

  it('keeps the path or the data outside the desktop shell', async () => {
    const refs = await saveAttachments(SESSION, [attachment('a.txt', { path: '/tmp/a.txt' }), attachment('b.txt')])
    expect(refs.map((ref) => ref.path)).toEqual(['/tmp/a.txt', dataUrl('content of b.txt')])
  })

  it('loads stored pictures back as data URLs, a large one in slices; files and missing pictures stay paths', async () => {
    const bridge = await installFakeBridge()
    bridge.files.mkdir(FOLDER, true)
    const large = new Uint8Array(300 * 1024 + 1).map((_, index) => index % 251)
    bridge.files.writeBytes(`${FOLDER}/big.webp`, large)
    bridge.files.writeBytes(`${FOLDER}/small.png`, new Uint8Array([1, 2, 3]))
    bridge.files.writeBytes(`${FOLDER}/paper.pdf`, large)
    const loaded = await loadAttachments([
      { id: '1', type: 'image', name: 'big.webp', path: `${FOLDER}/big.webp`, mimeType: 'image/x-test' },
      { id: '2', type: 'image', name: 'small.png', path: `${FOLDER}/small.png`, mimeType: '' },
      { id: '3', type: 'image', name: 'gone.png', path: `${FOLDER}/gone.png`, mimeType: 'image/png' },
      { id: '4', type: 'image', name: 'inline.png', path: 'data:image/png;base64,AAAA', mimeType: 'image/png' },
      { id: '5', type: 'file', name: 'paper.pdf', path: `${FOLDER}/paper.pdf`, mimeType: 'application/pdf' },
    ])
    expect(loaded[0].data).toBe(`data:image/x-test;base64,${bytesToBase64(large)}`)
    expect(loaded[1].data).toBe('data:image/png;base64,AQID')
    expect(loaded[2].data).toBe(`${FOLDER}/gone.png`)
    expect(loaded[3].data).toBe('data:image/png;base64,AAAA')
    // Only pictures show their contents: a stored file is not read back.
    expect(loaded[4].data).toBe(`${FOLDER}/paper.pdf`)
  })

  it('writes uploads into a folder of the user alone', async () => {
    const bridge = await installFakeBridge()
    const path = await saveUploadToTemp(new File(['hello'], 'notes.md'))
    expect(path).toMatch(/^\/home\/tester\/\.lumendesk\/uploads\/\d+-[0-9a-z]{6}\.md$/)
    expect(new TextDecoder().decode(bridge.files.readBytes(path))).toBe('hello')
    expect(bridge.files.modeOf(UPLOADS)).toBe(0o700)
    expect(bridge.files.modeOf(path)).toBe(0o600)
  })
})

const UPLOADS = '/home/tester/.lumendesk/uploads'

describe('upload clean-up', () => {
  afterEach(resetPage)

  // Two tasks whose messages were sent with one upload each.
  async function twoTasksWithUploads() {
    const bridge = await installFakeBridge()
    const uploads: string[] = []
    for (const id of ['t1', 't2']) {
      await createTask({ id, session_id: `s-${id}`, task_index: 0, prompt: id })
      const upload = await saveUploadToTemp(new File([id], `${id}.txt`))
      const refs = await saveAttachments(`/home/tester/.lumendesk/sessions/s-${id}`, [attachment(`${id}.txt`, { path: upload })])
      expect(refs[0].upload).toBe(upload)
      await createMessage({ task_id: id, type: 'user', content: id, attachments: JSON.stringify(refs) })
      uploads.push(upload)
    }
    return { bridge, uploads }
  }

  it('removes the uploads of a deleted task and keeps the others', async () => {
    const { bridge, uploads } = await twoTasksWithUploads()
    await removeTaskUploads('t1')
    expect(bridge.files.exists(uploads[0])).toBe(false)
    expect(bridge.files.exists(uploads[1])).toBe(true)
    await removeAllUploads()
    expect(bridge.files.exists(UPLOADS)).toBe(false)
  })

  it('removes at start what no stored task refers to, but nothing written since', async () => {
    const { bridge, uploads } = await twoTasksWithUploads()
    bridge.files.put(`${UPLOADS}/never-sent.txt`, 'x')
    bridge.files.put(`${UPLOADS}/../uploads-neighbour.txt`, 'not ours')
    await removeStaleUploads(0)
    expect(bridge.files.exists(`${UPLOADS}/never-sent.txt`)).toBe(true)
    await removeStaleUploads(Date.now() + 1)
    expect(bridge.files.exists(`${UPLOADS}/never-sent.txt`)).toBe(false)
    expect(uploads.map((upload) => bridge.files.exists(upload))).toEqual([true, true])
    expect(bridge.files.exists('/home/tester/.lumendesk/uploads-neighbour.txt')).toBe(true)
  })
})
