import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../../i18n/LanguageProvider'
import { ClientConfigProvider } from '../../../services/client-config/ClientConfigProvider'
import { ApiKeyConfigDialog } from './ApiKeyConfigDialog'

function renderDialog(props: { open: boolean; loadConfig: () => Promise<{ apiKey?: string }>; saveConfig: (key: string) => Promise<void> }) {
  const handlers = { onClose: vi.fn(), onSaved: vi.fn() }
  const element = (open: boolean) => (
    <ClientConfigProvider>
      <LanguageProvider>
        <ApiKeyConfigDialog {...props} {...handlers} open={open} title="PubMed" description="d" placeholder="ncbi-api-key" />
      </LanguageProvider>
    </ClientConfigProvider>
  )
  const view = render(element(props.open))
  return { ...handlers, reopen: (open: boolean) => view.rerender(element(open)) }
}

const keyInput = () => screen.getByPlaceholderText('ncbi-api-key') as HTMLInputElement

describe('API key dialog', () => {
  it('ignores a load that answers after closing, and a later opening shows the fresh key', async () => {
    let answerFirst!: (value: { apiKey: string }) => void
    const loads = [new Promise<{ apiKey: string }>((resolve) => (answerFirst = resolve)), Promise.resolve({ apiKey: 'fresh' })]
    const dialog = renderDialog({ open: true, loadConfig: () => loads.shift()!, saveConfig: vi.fn() })
    dialog.reopen(false)
    await act(async () => answerFirst({ apiKey: 'stale' }))
    dialog.reopen(true)
    await waitFor(() => expect(keyInput().value).toBe('fresh'))
    expect(keyInput().type).toBe('password')
  })

  it('does not send a stored key again, but sends a new or an emptied one unchanged', async () => {
    const saveConfig = vi.fn(async () => undefined)
    const dialog = renderDialog({ open: true, loadConfig: async () => ({ apiKey: 'stored' }), saveConfig })
    await waitFor(() => expect(keyInput().value).toBe('stored'))
    const save = () => fireEvent.click(screen.getByRole('button', { name: /^(Save|保存)$/ }))
    save()
    expect(saveConfig).not.toHaveBeenCalled()
    expect(dialog.onClose).toHaveBeenCalledTimes(1)

    fireEvent.change(keyInput(), { target: { value: '' } })
    save()
    await waitFor(() => expect(saveConfig).toHaveBeenLastCalledWith(''))
    fireEvent.change(keyInput(), { target: { value: ' new key ' } })
    save()
    await waitFor(() => expect(saveConfig).toHaveBeenLastCalledWith(' new key '))
    expect(dialog.onSaved).toHaveBeenCalledTimes(2)
  })

  it('shows the server error and stays open', async () => {
    const dialog = renderDialog({
      open: true,
      loadConfig: async () => ({ apiKey: '' }),
      saveConfig: async () => {
        throw new Error('Disk full')
      },
    })
    await waitFor(() => expect(keyInput()).not.toBeDisabled())
    fireEvent.change(keyInput(), { target: { value: 'k' } })
    fireEvent.click(screen.getByRole('button', { name: /^(Save|保存)$/ }))
    await screen.findByText('Disk full')
    expect(dialog.onClose).not.toHaveBeenCalled()
  })
})
