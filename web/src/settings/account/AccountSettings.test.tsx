import { fireEvent, render, screen, waitFor } from '@testing-library/react'
import { LanguageProvider } from '../../i18n/LanguageProvider'
import { ClientConfigProvider } from '../../services/client-config/ClientConfigProvider'
import { beforeEach, describe, expect, it, vi } from 'vitest'
import type { NyOrvaneValue } from '../../features/account/components/NyOrvaneProvider'
import { AccountSettings } from './AccountSettings'

const account = vi.hoisted(() => ({ value: null as unknown as NyOrvaneValue }))
vi.mock('../../features/account/components/NyOrvaneProvider', () => ({ useNyOrvane: () => account.value }))
vi.mock('../../features/account/model/crop-avatar', () => ({ cropAvatar: vi.fn(async () => 'data:image/webp;base64,AAAA') }))

function signedIn(overrides: Partial<NyOrvaneValue> = {}): NyOrvaneValue {
  return {
    status: 'authenticated',
    session: {
      accessToken: 'a',
      refreshToken: 'r',
      tokenType: 'Bearer',
      expiresAt: 0,
      refreshExpiresAt: 0,
      user: { nickname: 'Ann', account: 'ann', mobile: '13800138000', avatar: '' },
    },
    bootstrap: null,
    offline: false,
    stale: false,
    updateProfile: vi.fn(async (fields) => ({ nickname: fields.nickname })),
    refreshRemoteState: vi.fn(async () => undefined),
    logout: vi.fn(async () => undefined),
    ...overrides,
  } as unknown as NyOrvaneValue
}

describe('account page', () => {
  beforeEach(() => {
    account.value = signedIn()
  })

  it('refuses a blank nickname and sends only what changed', async () => {
    render(
      <ClientConfigProvider>
        <LanguageProvider>
          <AccountSettings />
        </LanguageProvider>
      </ClientConfigProvider>,
    )
    const save = screen.getByRole('button', { name: '保存' })
    expect(save).toBeDisabled()
    expect(screen.getByText('13800138000')).toBeInTheDocument()
    expect(screen.getByText('状态正常')).toBeInTheDocument()

    fireEvent.change(screen.getByPlaceholderText('请输入昵称'), { target: { value: '   ' } })
    fireEvent.click(save)
    expect(await screen.findByRole('alert')).toHaveTextContent('昵称不能为空')
    expect(account.value.updateProfile).not.toHaveBeenCalled()

    fireEvent.change(screen.getByPlaceholderText('请输入昵称'), { target: { value: '  Ann B  ' } })
    fireEvent.click(save)
    await waitFor(() => expect(account.value.updateProfile).toHaveBeenCalledWith({ nickname: 'Ann B' }))
  })

  it('enables saving for a new avatar alone and sends it, and shows a failed save', async () => {
    account.value = signedIn({ updateProfile: vi.fn(async () => Promise.reject(new Error('头像太大'))) })
    render(
      <ClientConfigProvider>
        <LanguageProvider>
          <AccountSettings />
        </LanguageProvider>
      </ClientConfigProvider>,
    )
    fireEvent.change(screen.getByTestId('avatar-chooser'), { target: { files: [new File(['x'], 'a.png', { type: 'image/png' })] } })
    const save = screen.getByRole('button', { name: '保存' })
    await waitFor(() => expect(save).toBeEnabled())
    fireEvent.click(save)
    await waitFor(() =>
      expect(account.value.updateProfile).toHaveBeenCalledWith({ nickname: 'Ann', avatar_data: 'data:image/webp;base64,AAAA' }),
    )
    expect(await screen.findByRole('alert')).toHaveTextContent('头像太大')
  })
})
