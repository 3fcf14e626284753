import { fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../i18n/LanguageProvider'
import { ClientConfigProvider } from '../../services/client-config/ClientConfigProvider'
import { resetPage } from '../../test/native'
import { PermissionRequestBar } from './PermissionRequestBar'

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

describe('PermissionRequestBar', () => {
  it('answers the waiting permission once per click, approving or denying it', () => {
    vi.stubGlobal('fetch', async () => new Response('{}', { status: 404 }))
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const onRespond = vi.fn()
    render(
      <ClientConfigProvider>
        <LanguageProvider>
          <PermissionRequestBar permission={{ id: 'perm_7', toolName: 'Bash', description: 'Run rm -rf build' }} onRespond={onRespond} />
        </LanguageProvider>
      </ClientConfigProvider>,
    )
    expect(screen.getByTestId('permission-request')).toHaveTextContent('Run rm -rf build')
    fireEvent.click(screen.getByRole('button', { name: 'No' }))
    fireEvent.click(screen.getByRole('button', { name: 'Yes' }))
    expect(onRespond.mock.calls).toEqual([
      ['perm_7', false],
      ['perm_7', true],
    ])
  })
})
