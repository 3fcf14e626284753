import { renderHook, waitFor } from '@testing-library/react'
import { useSyncExternalStore, type ReactNode } from 'react'
import { MemoryRouter } from 'react-router'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createTask, type TaskRecord } from '../../storage/database'
import { installFakeBridge, resetPage } from '../../test/native'
import { useTaskData, type TaskDataOptions } from './useTaskData'

const wrapper = ({ children }: { children: ReactNode }) => <MemoryRouter>{children}</MemoryRouter>

beforeEach(async () => {
  await installFakeBridge()
  for (const method of ['log', 'info', 'warn'] as const) vi.spyOn(console, method).mockImplementation(() => undefined)
})

afterEach(resetPage)

function options(overrides: Partial<TaskDataOptions>): TaskDataOptions {
  return {
    taskId: 'task-1',
    initialPrompt: undefined,
    initialSessionId: undefined,
    initialTaskIndex: undefined,
    initialAttachments: undefined,
    initialGenTextModel: undefined,
    loadTask: vi.fn(async () => null),
    loadMessages: vi.fn(async () => undefined),
    runAgent: vi.fn(async () => 'task-1'),
    ...overrides,
  }
}

describe('useTaskData', () => {
  it('loads a task the database has and never starts a second run for it', async () => {
    const row = (await createTask({ id: 'task-1', session_id: 's', task_index: 1, prompt: 'stored' })) as TaskRecord
    const given = options({ initialPrompt: 'stored', loadTask: vi.fn(async () => row) })
    const { result } = renderHook(() => useTaskData(given), { wrapper })
    await waitFor(() => expect(result.current.isLoading).toBe(false))
    expect(given.loadMessages).toHaveBeenCalledWith('task-1', expect.any(Function))
    expect(given.runAgent).not.toHaveBeenCalled()
    expect(result.current.task?.prompt).toBe('stored')
  })

  it('starts the first run with the navigation session and model, showing a placeholder task meanwhile', async () => {
    let finish!: () => void
    const runAgent = vi.fn(() => new Promise<string>((resolve) => (finish = () => resolve('task-1'))))
    const given = options({ initialPrompt: 'new work', initialSessionId: 'sess', initialGenTextModel: { model: 'lumen-text', providerId: 'fake' }, runAgent })
    const { result } = renderHook(() => useTaskData(given), { wrapper })
    await waitFor(() => expect(runAgent).toHaveBeenCalledTimes(1))
    expect(runAgent).toHaveBeenCalledWith('new work', 'task-1', { sessionId: 'sess', taskIndex: 1 }, undefined, { model: 'lumen-text', providerId: 'fake' })
    await waitFor(() => expect(result.current.allTasks[0]).toMatchObject({ id: 'task-1', prompt: 'new work', status: 'running', session_id: 'sess' }))
    expect(result.current.hasStarted).toBe(true)
    finish()
    await waitFor(() => expect(given.loadTask).toHaveBeenCalledTimes(2))
    // The database does not know the task yet: the placeholder stays at the head.
    await waitFor(() => expect(result.current.allTasks[0]?.id).toBe('task-1'))
  })

  it('opens another task while the first one still runs its first request, and does not reopen the first afterwards', async () => {
    const other = (await createTask({ id: 'task-2', session_id: 's2', task_index: 1, prompt: 'other' })) as TaskRecord
    let finish!: () => void
    const runAgent = vi.fn(() => new Promise<string>((resolve) => (finish = () => resolve('task-1'))))
    const loadTask = vi.fn(async (id: string) => (id === 'task-2' ? other : null))
    const loadMessages = vi.fn(async () => undefined)
    const { result, rerender } = renderHook((given: TaskDataOptions) => useTaskData(given), {
      wrapper,
      initialProps: options({ initialPrompt: 'slow work', runAgent, loadTask, loadMessages }),
    })
    await waitFor(() => expect(runAgent).toHaveBeenCalledTimes(1))

    rerender(options({ taskId: 'task-2', runAgent, loadTask, loadMessages }))
    await waitFor(() => expect(loadMessages).toHaveBeenCalledWith('task-2', expect.any(Function)))
    await waitFor(() => expect(result.current.task?.id).toBe('task-2'))

    finish()
    await new Promise((resolve) => setTimeout(resolve, 20))
    expect(loadTask.mock.calls.map(([id]) => id)).toEqual(['task-1', 'task-2'])
    expect(result.current.task?.id).toBe('task-2')
  })

  it('ends loading in the render that brings the first screen of messages', async () => {
    const row = (await createTask({ id: 'task-1', session_id: 's', task_index: 1, prompt: 'stored' })) as TaskRecord
    // An external store as the agent session is one, set as its rows arrive.
    let shown: string[] = []
    const listeners = new Set<() => void>()
    const subscribe = (listener: () => void) => (listeners.add(listener), () => listeners.delete(listener))
    const loadMessages = vi.fn(async (_taskId: string, onShown?: () => void) => {
      await new Promise((resolve) => setTimeout(resolve, 5))
      shown = ['Question 0', 'Answer 1']
      for (const listener of listeners) listener()
      onShown?.()
    })
    const renders: { messages: number; loading: boolean }[] = []
    const given = options({ loadTask: vi.fn(async () => row), loadMessages })
    const { result } = renderHook(
      () => {
        const messages = useSyncExternalStore(subscribe, () => shown)
        const data = useTaskData(given)
        renders.push({ messages: messages.length, loading: data.isLoading })
        return data
      },
      { wrapper },
    )
    await waitFor(() => expect(result.current.isLoading).toBe(false))
    expect(renders.some((render) => render.messages > 0)).toBe(true)
    expect(renders.filter((render) => render.messages > 0 && render.loading)).toEqual([])
  })

  it('leaves a task without a row or prompt empty and not loading', async () => {
    const given = options({})
    const { result } = renderHook(() => useTaskData(given), { wrapper })
    await waitFor(() => expect(result.current.isLoading).toBe(false))
    expect(given.runAgent).not.toHaveBeenCalled()
    expect(result.current.task).toBeNull()
  })
})
