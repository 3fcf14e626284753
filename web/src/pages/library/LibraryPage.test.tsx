import { fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AppProviders } from '../../app/AppProviders'
import { createDefaultSettings } from '../../services/settings/model'
import { saveSettings } from '../../services/settings/store'
import { createTask, getTask, updateTask } from '../../storage/database'
import { installFakeBridge, resetPage } from '../../test/native'
import { LibraryPage } from '../LibraryPage'

beforeEach(async () => {
  await installFakeBridge()
  for (const method of ['log', 'info', 'warn'] as const) vi.spyOn(console, method).mockImplementation(() => undefined)
  saveSettings({ ...createDefaultSettings(), language: 'en-US' })
  await createTask({ id: 't1', session_id: 's', task_index: 1, prompt: 'Sparse attention notes' })
  await createTask({ id: 't2', session_id: 's', task_index: 2, prompt: 'Reference list' })
  await updateTask('t1', { favorite: true })
})

afterEach(async () => {
  await resetPage()
})

function renderLibrary() {
  const router = createMemoryRouter([{ path: '/library', element: <LibraryPage /> }, { path: '/task', element: <p>task page</p> }], {
    initialEntries: ['/library'],
  })
  render(
    <AppProviders>
      <RouterProvider router={router} />
    </AppProviders>,
  )
  return router
}

const rows = () => within(screen.getByRole('list', { name: 'Library', hidden: true })).getAllByRole('listitem', { hidden: true })

describe('LibraryPage', () => {
  it('counts, searches and shows the empty result', async () => {
    renderLibrary()
    expect(await screen.findByText('2 chats with Claude')).toBeInTheDocument()
    fireEvent.change(screen.getByPlaceholderText('Search your chats...'), { target: { value: 'SPARSE' } })
    expect(screen.getByText('1 chat with Claude')).toBeInTheDocument()
    fireEvent.change(screen.getByPlaceholderText('Search your chats...'), { target: { value: 'nothing' } })
    expect(screen.getByText('No chats found')).toBeInTheDocument()
    expect(screen.getByText('Try adjusting your search query')).toBeInTheDocument()
  })

  it('pins in place, renames with Enter, ignores a blank rename and opens a task on click', async () => {
    const router = renderLibrary()
    await screen.findByText('2 chats with Claude')
    const order = () => rows().map((row) => row.textContent?.split('Last message')[0])
    const before = order()
    const openMenu = (index: number) => {
      const trigger = within(rows()[index]).getByRole('button', { name: 'More', hidden: true })
      trigger.focus()
      fireEvent.keyDown(trigger, { key: 'Enter' })
    }
    openMenu(1)
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Pin' }))
    await waitFor(async () => expect((await getTask(before[1] === 'Reference list' ? 't2' : 't1'))?.pinned).toBe(true))
    await waitFor(() => expect(within(rows()[1]).getByLabelText('Pin')).toBeInTheDocument())
    expect(order()).toEqual(before)

    openMenu(0)
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Rename', hidden: true }))
    const input = await screen.findByRole('textbox', { name: before[0], hidden: true })
    fireEvent.change(input, { target: { value: '  New title  ' } })
    fireEvent.keyDown(input, { key: 'Enter' })
    await waitFor(() => expect(rows()[0]).toHaveTextContent('New title'))

    openMenu(0)
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Rename', hidden: true }))
    const again = await screen.findByRole('textbox', { name: 'New title', hidden: true })
    fireEvent.change(again, { target: { value: '   ' } })
    fireEvent.keyDown(again, { key: 'Enter' })
    await waitFor(() => expect(rows()[0]).toHaveTextContent('New title'))

    fireEvent.click(rows()[1])
    await waitFor(() => expect(router.state.location.pathname).toBe('/task'))
  })
})
