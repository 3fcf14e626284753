import { afterEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, resetPage } from '../../../../test/native'
import { TREE_TEXT_LIMIT, loadTreeFileIntoPreview, openContainingFolder, openPathInSystem, parentFolder, readDirViaApi } from './sidebar-api'

function serve(handler: (path: string, body: Record<string, unknown>, signal?: AbortSignal) => Promise<unknown> | unknown) {
  vi.stubGlobal('fetch', async (url: string, init: RequestInit) => {
    const reply = await handler(new URL(url).pathname, JSON.parse(String(init.body)), init.signal ?? undefined)
    return new Response(JSON.stringify(reply), { status: 200 })
  })
}

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('skills tree files', () => {
  it.each([
    [TREE_TEXT_LIMIT, { content: 'text', fileSize: TREE_TEXT_LIMIT }],
    [TREE_TEXT_LIMIT + 1, { fileSize: TREE_TEXT_LIMIT + 1, fileTooLarge: true }],
  ])('loads a text file of %d bytes as %o', async (size, expected) => {
    serve((path) => (path === '/files/stat' ? { exists: true, size } : { success: true, content: 'text' }))
    const selected = vi.fn()
    await loadTreeFileIntoPreview({ name: 'notes.md', path: '/k/notes.md' }, selected, () => {})
    expect(selected).toHaveBeenCalledWith({ id: '/k/notes.md', name: 'notes.md', type: 'markdown', path: '/k/notes.md', ...expected })
  })

  it('hands only the last of two quick clicks to the preview', async () => {
    let releaseFirst = () => {}
    serve(
      (path, body, signal) =>
        new Promise((resolve, reject) => {
          const answer = path === '/files/stat' ? { exists: true, size: 4 } : { success: true, content: String(body.path) }
          if (body.path === '/k/a.txt' && path === '/files/stat') {
            releaseFirst = () => resolve(answer)
            signal?.addEventListener('abort', () => reject(new DOMException('aborted', 'AbortError')))
          } else resolve(answer)
        }),
    )
    const selected = vi.fn()
    const first = loadTreeFileIntoPreview({ name: 'a.txt', path: '/k/a.txt' }, selected, () => {})
    await loadTreeFileIntoPreview({ name: 'b.txt', path: '/k/b.txt' }, selected, () => {})
    releaseFirst()
    await first
    expect(selected.mock.calls.map(([artifact]) => artifact.content)).toEqual(['/k/b.txt'])
  })

  it('selects binary files at once for their own viewer', async () => {
    const fetchSpy = vi.fn()
    vi.stubGlobal('fetch', fetchSpy)
    const selected = vi.fn()
    await loadTreeFileIntoPreview({ name: 'deck.pptx', path: '/k/deck.pptx' }, selected, () => {})
    expect(selected).toHaveBeenCalledWith({ id: '/k/deck.pptx', name: 'deck.pptx', type: 'presentation', path: '/k/deck.pptx' })
    expect(fetchSpy).not.toHaveBeenCalled()
  })
})

describe('readDirViaApi', () => {
  it('collapses every node and keeps files that come with an error', async () => {
    serve(() => ({ files: [{ name: 'pdf', path: '/s/pdf', isDir: true, isExpanded: true, children: [{ name: 'a', path: '/s/pdf/a', isDir: false, isExpanded: true }] }], error: 'partial' }))
    const nodes = await readDirViaApi('/s')
    expect(nodes[0].isExpanded).toBe(false)
    expect(nodes[0].children?.[0].isExpanded).toBe(false)
  })

  it('gives an empty list for a reply without files', async () => {
    serve(() => ({ error: 'nope' }))
    expect(await readDirViaApi('/s')).toEqual([])
  })
})

it.each([
  ['/a/b/c.txt', '/a/b'], ['C:\\a\\b.txt', 'C:\\a'], ['/c.txt', '/'],
])('the folder of %s is %s', (path, folder) => {
  expect(parentFolder(path)).toBe(folder)
})

describe('opening uploads and folders with the system', () => {
  afterEach(resetPage)

  it('hands known document types and folders over, and refuses scripts without asking the server', async () => {
    vi.stubGlobal('alert', () => {})
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    // The folder is one because the host says so.
    const bridge = await installFakeBridge()
    bridge.files.mkdir('/home/tester/k/uploads', true)
    const opened: string[] = []
    serve((_path, body) => {
      opened.push(String(body.path))
      return { success: true }
    })
    expect(await openPathInSystem('/home/tester/k/uploads/paper.pdf')).toBe(true)
    expect(await openPathInSystem('/home/tester/k/uploads/setup.sh')).toBe(false)
    expect(await openContainingFolder('/home/tester/k/uploads/setup.sh')).toBe(true)
    expect(opened).toEqual(['/home/tester/k/uploads/paper.pdf', '/home/tester/k/uploads'])
  })
})
