import { act, fireEvent, render, screen } from '@testing-library/react'
import type { ComponentProps } from 'react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../../i18n/LanguageProvider'
import { ClientConfigProvider } from '../../../services/client-config/ClientConfigProvider'
import { ThemeProvider } from '../../../theme/ThemeProvider'
import { resetPage } from '../../../test/native'
import type { SidebarArtifact } from '../../../lib/artifact'
import { ArtifactPreview } from './ArtifactPreview'
import { previewWorkingDir } from '../hooks/usePreviewPanel'
// Loaded up front, so the lazily loaded code view arrives within the waits below.
import './CodeView'

let nodeAvailable = true
const posts: { path: string; body: unknown }[] = []

function stubServer() {
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string, init?: RequestInit) => {
      const path = new URL(input, 'http://page.test').pathname
      if (init?.method === 'POST') posts.push({ path, body: JSON.parse(String(init.body)) })
      if (path === '/preview/node-available') return Response.json({ available: nodeAvailable })
      return Response.json({ success: true })
    }),
  )
}

function show(props: Partial<ComponentProps<typeof ArtifactPreview>> & { artifact: SidebarArtifact | null }) {
  const tree = (next: typeof props) => (
    <ClientConfigProvider>
      <LanguageProvider>
        <ThemeProvider>
          <ArtifactPreview onClose={() => {}} {...next} />
        </ThemeProvider>
      </LanguageProvider>
    </ClientConfigProvider>
  )
  const view = render(tree(props))
  return { ...view, update: (next: typeof props) => view.rerender(tree(next)) }
}

const pressed = (name: string) => screen.getByRole('button', { name }).getAttribute('aria-pressed')
const settle = () => act(async () => {})

describe('artifact preview panel', () => {
  beforeEach(() => {
    resetPage()
    nodeAvailable = true
    posts.length = 0
    stubServer()
    let made = 0
    vi.stubGlobal('URL', Object.assign(URL, { createObjectURL: vi.fn(() => `blob:page/${++made}`), revokeObjectURL: vi.fn() }))
    vi.spyOn(console, 'log').mockImplementation(() => {})
  })
  afterEach(() => {
    vi.unstubAllGlobals()
    vi.restoreAllMocks()
  })

  it('shows agent HTML from an object URL in a frame that allows scripts but no shared origin, and revokes it', async () => {
    const { unmount } = show({ artifact: { id: 'h', name: 'page.html', type: 'html', content: '<script>parent.x=1</script>' } })
    await settle()
    const frame = screen.getByTestId('html-preview')
    expect(frame.getAttribute('sandbox')).toBe('allow-scripts')
    expect(frame.getAttribute('src')).toBe('blob:page/1')
    unmount()
    expect(URL.revokeObjectURL).toHaveBeenCalledWith('blob:page/1')
  })

  it('picks the view by type when the artifact changes and keeps front matter out of the text', async () => {
    const json: SidebarArtifact = { id: 'j', name: 'data.json', type: 'json', content: '{"a": 1}' }
    const longValue = 'x'.repeat(120)
    const markdown: SidebarArtifact = { id: 'm', name: 'notes.md', type: 'markdown', content: `---\ntitle: "Notes"\nsummary: ${longValue}\n---\n# Heading` }
    const { update } = show({ artifact: json })
    await settle()
    expect(screen.getByText('Copy')).toBeInTheDocument()
    expect(screen.getByTestId('artifact-preview')).toHaveTextContent('"a": 1')

    update({ artifact: markdown })
    expect(pressed('Preview')).toBe('true')
    const table = screen.getByTestId('front-matter')
    expect(table).toHaveTextContent('titleNotes')
    expect(table).toHaveTextContent(`${'x'.repeat(100)}... Show more`)
    fireEvent.click(screen.getByRole('button', { name: 'Show more' }))
    expect(table).toHaveTextContent(`${longValue} Show less`)
    expect(await screen.findByRole('heading', { name: 'Heading' })).toBeInTheDocument()
    expect(screen.queryByText('---')).toBeNull()

    update({ artifact: { ...markdown, id: 'plain', content: '# Only text' } })
    expect(await screen.findByRole('heading', { name: 'Only text' })).toBeInTheDocument()
    expect(screen.queryByTestId('front-matter')).toBeNull()
  })

  it('draws a CSV as a table with a header row', async () => {
    show({ artifact: { id: 'c', name: 'a.csv', type: 'csv', content: 'h1,h2,h3\n1,"b,c",3' } })
    // The table is read and parsed in steps of its own.
    await vi.waitFor(() => expect(screen.getAllByRole('cell').map((cell) => cell.textContent)).toEqual(['1', 'b,c', '3']))
    expect(screen.getAllByRole('columnheader').map((cell) => cell.textContent)).toEqual(['h1', 'h2', 'h3'])
  })

  it('shows the too-large view for a file over the text limit', async () => {
    show({ artifact: { id: 't', name: 'big.md', type: 'markdown', path: '/k/big.md', fileSize: 10 * 1024 * 1024 + 1, fileTooLarge: true } })
    await settle()
    expect(screen.getByText('File size: 10.0 MB')).toBeInTheDocument()
  })

  it('offers the live view for HTML, starts it from idle and switches to it once running', async () => {
    const onStart = vi.fn()
    const artifact: SidebarArtifact = { id: 'h', name: 'index.html', type: 'html', content: '<p>hi</p>', path: '/s/index.html' }
    const { update } = show({ artifact, onStartLivePreview: onStart })
    await settle()
    fireEvent.click(screen.getByRole('button', { name: 'Live' }))
    expect(onStart).toHaveBeenCalledTimes(1)
    expect(screen.getByText('Start preview')).toBeInTheDocument()

    fireEvent.click(screen.getByRole('button', { name: 'Static' }))
    update({ artifact, onStartLivePreview: onStart, livePreviewStatus: 'running', livePreviewUrl: 'http://localhost:4100/' })
    expect(pressed('Live')).toBe('true')
    expect(screen.getByTestId('live-preview-frame').getAttribute('src')).toBe('http://localhost:4100/')
    expect(screen.getByTestId('live-preview-frame').hasAttribute('sandbox')).toBe(false)
    expect(screen.getByTestId('live-dot')).toBeInTheDocument()
    expect(onStart).toHaveBeenCalledTimes(1)
  })

  it('without Node.js shows the notice and no live switch', async () => {
    nodeAvailable = false
    show({ artifact: { id: 'h', name: 'index.html', type: 'html', content: '<p>hi</p>' }, onStartLivePreview: () => {} })
    expect(await screen.findByText('Node.js is required')).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Live' })).toBeNull()
  })

  it('opens a file with its path in the system application; HTML without a path gets no such button', async () => {
    const { update } = show({ artifact: { id: 'd', name: 'report.docx', type: 'document', path: '/s/report.docx' } })
    await settle()
    fireEvent.click(screen.getByRole('button', { name: 'Open in Microsoft Word' }))
    await settle()
    expect(posts).toEqual([{ path: '/files/open', body: { path: '/s/report.docx', expandHome: true } }])

    update({ artifact: { id: 'h', name: 'page.html', type: 'html', content: '<p>hi</p>' } })
    expect(screen.queryByRole('button', { name: 'Open in Browser' })).toBeNull()
  })

  it('without an artifact shows the empty panel', async () => {
    show({ artifact: null })
    await settle()
    expect(screen.getByText('Select an artifact from the right panel to preview')).toBeInTheDocument()
  })
})

describe('live preview working folder', () => {
  const SESSIONS = '/home/u/.lumendesk/sessions'
  it.each([
    ['the session folder first', '/home/u/.lumendesk/sessions/own', ['/home/u/.lumendesk/sessions/other/a.html'], '/home/u/.lumendesk/sessions/own'],
    ['the session an artifact lies in', null, ['/tmp/x.html', '/home/u/.lumendesk/sessions/s1/site/index.html'], '/home/u/.lumendesk/sessions/s1'],
    ['nothing outside the data folder', null, ['/etc/sessions/s1/index.html', '/home/u/sessions/s1/a.html'], null],
    ['nothing for a climb out of it', null, ['/home/u/.lumendesk/sessions/../secrets/a.html'], null],
    ['nothing without paths', null, [], null],
  ])('%s', (_, sessionFolder, paths, expected) => {
    expect(previewWorkingDir(sessionFolder, paths.map((path) => ({ path })), SESSIONS)).toBe(expected)
  })
})
