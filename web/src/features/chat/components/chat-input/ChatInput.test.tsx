import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../../../i18n/LanguageProvider'
import { ClientConfigProvider } from '../../../../services/client-config/ClientConfigProvider'
import { installFakeBridge, resetPage } from '../../../../test/native'
import type { MessageAttachment } from './attachment-types'
import { ChatInput, type ChatInputProps } from './ChatInput'

beforeEach(async () => {
  const bridge = await installFakeBridge()
  bridge.override('list_installed_skills', () => [
    { code: 'pdf', name: 'PDF tools', description: 'Reads PDF files', status: 'active' },
    { code: 'plot', name: 'Plotting', status: 'active' },
  ])
  const mcp = { success: true, configs: [{ name: 'app', exists: true, servers: { pubmed: { description: 'PubMed' } } }] }
  vi.stubGlobal('fetch', async (input: RequestInfo | URL) =>
    String(input).endsWith('/mcp/all-configs') ? new Response(JSON.stringify(mcp)) : new Response('{}', { status: 404 }),
  )
  for (const method of ['log', 'info', 'warn'] as const) vi.spyOn(console, method).mockImplementation(() => undefined)
})

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

function renderInput(props: Partial<ChatInputProps> = {}) {
  const onSubmit = vi.fn<(text: string, attachments?: MessageAttachment[]) => void>()
  const view = render(
    <ClientConfigProvider>
      <LanguageProvider>
        <ChatInput onSubmit={onSubmit} {...props} />
      </LanguageProvider>
    </ClientConfigProvider>,
  )
  const box = screen.getByPlaceholderText(props.placeholder ?? 'Type a message...') as HTMLTextAreaElement
  return { onSubmit, box, view }
}

const type = (box: HTMLTextAreaElement, text: string) => fireEvent.change(box, { target: { value: text } })

describe('ChatInput', () => {
  it('sends on Enter with the slash command rewritten, not on Shift+Enter or during a composition', async () => {
    const { onSubmit, box } = renderInput()
    type(box, 'hello')
    fireEvent.keyDown(box, { key: 'Enter', shiftKey: true })
    fireEvent.compositionStart(box)
    fireEvent.keyDown(box, { key: 'Enter' })
    fireEvent.compositionEnd(box)
    fireEvent.keyDown(box, { key: 'Enter' })
    expect(onSubmit).not.toHaveBeenCalled()
    await new Promise((resolve) => setTimeout(resolve, 15))
    type(box, '/pdf summarise it')
    await waitFor(() => expect(screen.queryByText('Loading...')).not.toBeInTheDocument())
    fireEvent.keyDown(box, { key: 'Enter' })
    expect(onSubmit).toHaveBeenCalledWith('请优先使用 Skill `pdf` 处理以下请求。\n\nsummarise it', undefined)
    expect(box.value).toBe('')
  })

  it('opens the slash menu at the end of the text, moves with the arrows, picks with Enter and closes with Escape', async () => {
    const { onSubmit, box } = renderInput()
    type(box, 'please /p')
    expect(await screen.findByText('3 results', {}, { timeout: 5000 })).toBeInTheDocument()
    const names = screen.getAllByRole('option').map((option) => option.textContent)
    expect(names.map((name) => name?.split(/(skill|mcp)/)[0])).toEqual(['/pdf', '/plot', '/pubmed'])
    fireEvent.keyDown(box, { key: 'ArrowUp' })
    expect(screen.getAllByRole('option')[2]).toHaveAttribute('aria-selected', 'true')
    fireEvent.keyDown(box, { key: 'ArrowDown' })
    expect(screen.getAllByRole('option')[0]).toHaveAttribute('aria-selected', 'true')
    fireEvent.keyDown(box, { key: 'ArrowDown' })
    fireEvent.keyDown(box, { key: 'Enter' })
    expect(box.value).toBe('please /plot ')
    expect(onSubmit).not.toHaveBeenCalled()
    expect(screen.queryByRole('listbox')).not.toBeInTheDocument()

    type(box, 'x /zzz')
    expect(screen.getByText('No matching skills or MCP tools')).toBeInTheDocument()
    type(box, 'x /pu')
    fireEvent.keyDown(box, { key: 'Escape' })
    expect(box.value).toBe('x ')
  })

  it('keeps the user text when a new initial value arrives, and takes it over a blank box', () => {
    const { box, view } = renderInput({ initialValue: 'draft one' })
    expect(box.value).toBe('draft one')
    const rerender = (initialValue: string) =>
      view.rerender(
        <ClientConfigProvider>
          <LanguageProvider>
            <ChatInput onSubmit={() => undefined} initialValue={initialValue} />
          </LanguageProvider>
        </ClientConfigProvider>,
      )
    rerender('draft two')
    expect(box.value).toBe('draft two')
    type(box, 'my own words')
    rerender('draft three')
    expect(box.value).toBe('my own words')
  })

  it('adds a pasted image, sends it as an image attachment, and leaves a text paste to the box', async () => {
    const { onSubmit, box } = renderInput()
    const image = new File([new Uint8Array([137, 80, 78, 71])], 'image.png', { type: 'image/png' })
    const pasted = fireEvent.paste(box, { clipboardData: { items: [{ kind: 'file', type: 'image/png', getAsFile: () => image }] } })
    expect(pasted).toBe(false)
    expect(await screen.findByTestId('attachment-chip', {}, { timeout: 5000 })).toHaveTextContent('image.png')
    expect(fireEvent.paste(box, { clipboardData: { items: [{ kind: 'string', type: 'text/plain', getAsFile: () => null }] } })).toBe(true)
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Send' }))
    })
    const [text, attachments] = onSubmit.mock.calls[0]
    expect(text).toBe('')
    expect(attachments).toEqual([expect.objectContaining({ type: 'image', name: 'image.png', mimeType: 'image/png', data: 'data:image/png;base64,iVBORw==' })])
  })

  it('shows a file that takes a while to store as a spinner chip and sends it once stored', async () => {
    const bridge = await installFakeBridge()
    let finish: () => void = () => undefined
    bridge.override('plugin:fs|write_file', () => new Promise<null>((resolve) => (finish = () => resolve(null))))
    const { onSubmit, box } = renderInput()
    type(box, 'read this')
    const picked = new File(['%PDF-1.7'], 'paper.pdf', { type: 'application/pdf' })
    fireEvent.change(screen.getByTestId('file-picker'), { target: { files: [picked] } })
    expect(await screen.findByLabelText('Loading...', {}, { timeout: 5000 })).toBeInTheDocument()
    expect(screen.getByTestId('attachment-chip')).toHaveTextContent('paper.pdf')
    expect(screen.getByRole('button', { name: 'Send' })).toBeDisabled()
    await act(async () => finish())
    await waitFor(() => expect(screen.queryByLabelText('Loading...')).toBeNull())
    expect(screen.getAllByTestId('attachment-chip')).toHaveLength(1)
    await act(async () => {
      fireEvent.click(screen.getByRole('button', { name: 'Send' }))
    })
    const [, attachments] = onSubmit.mock.calls[0]
    expect(attachments).toEqual([expect.objectContaining({ type: 'file', name: 'paper.pdf', path: expect.stringMatching(/\.lumendesk\/uploads\/\d+-\w+\.pdf$/) })])
  })

  it('takes a pending attachment once and reports it consumed', async () => {
    const consumed = vi.fn()
    const quote: MessageAttachment = { id: 'artifact-ref-1', type: 'file', name: 'out.csv', data: '', path: '/home/tester/out.csv', mimeType: '' }
    renderInput({ pendingAttachment: quote, onPendingAttachmentConsumed: consumed })
    expect(await screen.findAllByTestId('attachment-chip', {}, { timeout: 5000 })).toHaveLength(1)
    expect(consumed).toHaveBeenCalledTimes(1)
  })

  it('shows a stop button while running', () => {
    const onStop = vi.fn()
    const { box } = renderInput({ isRunning: true, onStop })
    expect(box).toBeDisabled()
    fireEvent.click(screen.getByRole('button', { name: 'Stop' }))
    expect(onStop).toHaveBeenCalled()
  })
})
