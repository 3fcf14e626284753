import { act, fireEvent, render, screen, waitFor, within } from '@testing-library/react'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../i18n/LanguageProvider'
import { SidebarProvider } from '../../layout/SidebarProvider'
import { ClientConfigProvider } from '../../services/client-config/ClientConfigProvider'
import { createDefaultSettings } from '../../services/settings/model'
import { saveSettings } from '../../services/settings/store'
import type { TaskRecord } from '../../storage/database'
import { installFakeBridge, resetPage } from '../../test/native'
import { LeftSidebar, type LeftSidebarProps } from './LeftSidebar'

const task = (index: number, fields: Partial<TaskRecord> = {}): TaskRecord => ({
  id: `t${index}`,
  session_id: 's',
  task_index: index,
  prompt: `Task ${index}`,
  status: 'completed',
  cost: null,
  duration: null,
  created_at: '2026-01-01T00:00:00Z',
  updated_at: '2026-01-01T00:00:00Z',
  favorite: false,
  pinned: false,
  ...fields,
})

const tasks = (count: number) => Array.from({ length: count }, (_, index) => task(index + 1))

beforeEach(async () => {
  await installFakeBridge()
  for (const method of ['log', 'info', 'warn'] as const) vi.spyOn(console, method).mockImplementation(() => undefined)
  saveSettings({ ...createDefaultSettings(), language: 'en-US' })
})

afterEach(async () => {
  await resetPage()
})

function renderSidebar(props: LeftSidebarProps, path = '/') {
  const element = (
    <SidebarProvider>
      <LeftSidebar {...props} />
    </SidebarProvider>
  )
  const router = createMemoryRouter(
    [
      { path: '/', element },
      { path: '/task', element },
      { path: '/library', element: <p>library page</p> },
    ],
    { initialEntries: [path] },
  )
  render(
    <ClientConfigProvider>
      <LanguageProvider>
        <RouterProvider router={router} />
      </LanguageProvider>
    </ClientConfigProvider>,
  )
  return router
}

const rows = () => within(screen.getByRole('list', { name: 'All Conversations', hidden: true })).queryAllByRole('button', { name: /^Task \d+/, hidden: true })

function openMenu(index: number) {
  const trigger = within(rows()[index]).getByRole('button', { name: 'More', hidden: true })
  trigger.focus()
  fireEvent.keyDown(trigger, { key: 'Enter' })
}

describe('LeftSidebar', () => {
  it.each([
    [10, 10, false],
    [11, 10, true],
  ])('%i tasks show %i rows; a more row: %s', async (count, shown, more) => {
    const router = renderSidebar({ tasks: tasks(count) })
    expect(rows()).toHaveLength(shown)
    const moreLink = screen.queryByRole('link', { name: 'More' })
    expect(Boolean(moreLink)).toBe(more)
    if (moreLink) {
      fireEvent.click(moreLink)
      expect(router.state.location.pathname).toBe('/library')
    }
  })

  it('says there are no conversations yet under the expanded heading', async () => {
    renderSidebar({ tasks: [] })
    expect(await screen.findByText('No conversations yet')).toBeInTheDocument()
  })

  it('marks running tasks and ignores a second click while one opens', async () => {
    const router = renderSidebar({ tasks: tasks(3), runningTaskIds: ['t2'] })
    expect(document.querySelectorAll('[data-slot="running-dot"]')).toHaveLength(1)
    expect(rows()[1].querySelector('[data-slot="running-dot"]')).not.toBeNull()
    let frame: FrameRequestCallback | null = null
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => {
      frame = callback
      return 1
    })
    fireEvent.click(rows()[0])
    fireEvent.click(rows()[2])
    act(() => frame?.(0))
    expect(router.state.location.search).toContain('t1')
  })

  it('renames with a trimmed title and keeps confirm disabled for a blank one', async () => {
    const onRenameTask = vi.fn()
    renderSidebar({ tasks: tasks(1), onRenameTask })
    openMenu(0)
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Rename', hidden: true }))
    const field = await screen.findByRole('textbox', { name: 'Rename conversation' })
    fireEvent.change(field, { target: { value: '   ' } })
    expect(screen.getByRole('button', { name: 'Confirm' })).toBeDisabled()
    fireEvent.keyDown(field, { key: 'Enter' })
    expect(onRenameTask).not.toHaveBeenCalled()
    fireEvent.change(field, { target: { value: '  New name ' } })
    fireEvent.keyDown(field, { key: 'Enter' })
    expect(onRenameTask).toHaveBeenCalledWith('t1', 'New name')
  })

  it('deleting the open task returns home', async () => {
    const onDeleteTask = vi.fn()
    const router = renderSidebar({ tasks: tasks(2), currentTaskId: 't1', onDeleteTask }, '/task?id=t1')
    openMenu(0)
    fireEvent.click(await screen.findByRole('menuitem', { name: 'Delete', hidden: true }))
    fireEvent.click(await screen.findByRole('button', { name: 'Delete' }))
    expect(onDeleteTask).toHaveBeenCalledWith('t1')
    await waitFor(() => expect(router.state.location.pathname).toBe('/'))
  })

  it('collapses to icons with a task panel on hover', async () => {
    renderSidebar({ tasks: [] })
    fireEvent.click(screen.getByRole('button', { name: 'Collapse sidebar' }))
    expect(document.querySelector('[data-sidebar="collapsed"]')).not.toBeNull()
    fireEvent.mouseEnter(screen.getByRole('button', { name: 'All Conversations' }).parentElement!)
    expect(within(screen.getByRole('dialog', { name: 'All Conversations' })).getByText('No conversations yet')).toBeInTheDocument()
  })
})
