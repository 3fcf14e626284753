import { fireEvent, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../../i18n/LanguageProvider'
import { ClientConfigProvider } from '../../../services/client-config/ClientConfigProvider'
import { ThemeProvider } from '../../../theme/ThemeProvider'
import { resetPage } from '../../../test/native'
import type { SidebarArtifact } from '../../../lib/artifact'
import { ArtifactPreview } from './ArtifactPreview'

// A text file of the skills tree over the load limit arrives without content
// and, being source, opens in the code view: that view shows why.
const posts: { path: string; body: unknown }[] = []

beforeEach(() => {
  posts.length = 0
  vi.stubGlobal(
    'fetch',
    vi.fn(async (input: string, init?: RequestInit) => {
      const path = new URL(input, 'http://page.test').pathname
      if (init?.method === 'POST') posts.push({ path, body: JSON.parse(String(init.body)) })
      return Response.json(path === '/preview/node-available' ? { available: false } : { success: true })
    }),
  )
})
afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

describe('a text file too large to load', () => {
  it.each([
    ['big-notes.txt', 'code'],
    ['dump.json', 'json'],
  ] as const)('%s shows the too-large view and opens with the system application', async (name, type) => {
    const artifact: SidebarArtifact = { id: `/skills/${name}`, name, type, path: `/skills/${name}`, fileSize: 10 * 1024 * 1024 + 1, fileTooLarge: true }
    render(
      <ClientConfigProvider>
        <LanguageProvider>
          <ThemeProvider>
            <ArtifactPreview artifact={artifact} onClose={() => {}} />
          </ThemeProvider>
        </LanguageProvider>
      </ClientConfigProvider>,
    )
    expect(await screen.findByText('File size: 10.0 MB')).toBeInTheDocument()
    expect(screen.queryByText('No content available')).toBeNull()
    fireEvent.click(screen.getByRole('button', { name: 'Open in System App' }))
    await vi.waitFor(() => expect(posts).toContainEqual({ path: '/files/open', body: { path: `/skills/${name}`, expandHome: true } }))
  })
})
