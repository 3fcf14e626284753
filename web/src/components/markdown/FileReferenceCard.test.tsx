import { act, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../i18n/LanguageProvider'
import { announceFilesChanged } from '../../lib/file-events'
import { ClientConfigProvider } from '../../services/client-config/ClientConfigProvider'
import { installFakeBridge, resetPage } from '../../test/native'
import { FileReferenceCard } from './FileReferenceCard'

afterEach(resetPage)

describe('a file card', () => {
  it('reads the size again once files may have changed', async () => {
    const bridge = await installFakeBridge()
    let size = 900
    bridge.override('plugin:fs|stat', () => ({ isFile: true, isDirectory: false, isSymlink: false, size, mtime: 0 }))
    render(
      <ClientConfigProvider>
        <LanguageProvider>
          <FileReferenceCard reference={{ path: '/home/tester/out/report.docx', name: 'report.docx', kindHint: 'file' }} />
        </LanguageProvider>
      </ClientConfigProvider>,
    )
    await vi.waitFor(() => expect(screen.getByTestId('file-reference-card')).toHaveTextContent('900 B'))
    size = 4096
    act(() => announceFilesChanged())
    await vi.waitFor(() => expect(screen.getByTestId('file-reference-card')).toHaveTextContent('4.0 KB'))
  })
})
