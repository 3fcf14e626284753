import { act, renderHook } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { STATUS_POLL_INTERVAL_MS, useVitePreview, type PreviewStatusReply } from './useVitePreview'

type Reply = { status: number; statusText?: string; body?: unknown }

// The local API server's preview endpoints, answering from scripted queues.
function previewServer(script: { start?: Reply; stop?: Reply; statuses?: Reply[] }) {
  const calls: { method: string; path: string; body?: unknown }[] = []
  const statuses = [...(script.statuses ?? [])]
  const fetchStub = vi.fn(async (input: string, init?: RequestInit) => {
    const path = new URL(input).pathname
    calls.push({ method: init?.method ?? 'GET', path, body: init?.body ? JSON.parse(String(init.body)) : undefined })
    let reply: Reply = { status: 200, body: { status: 'stopped' } }
    if (path === '/preview/start' && script.start) reply = script.start
    else if (path === '/preview/stop') reply = script.stop ?? { status: 200, body: { status: 'stopped' } }
    else if (path.startsWith('/preview/status/') && statuses.length) reply = statuses.length > 1 ? statuses.shift()! : statuses[0]
    return new Response(reply.body === undefined ? null : JSON.stringify(reply.body), { status: reply.status, statusText: reply.statusText ?? '' })
  })
  vi.stubGlobal('fetch', fetchStub)
  const statusCalls = () => calls.filter((call) => call.path.startsWith('/preview/status/')).length
  return { calls, statusCalls }
}

const ok = (body: PreviewStatusReply): Reply => ({ status: 200, body })
const RUNNING = ok({ status: 'running', url: 'http://localhost:5173/', hostPort: 5173 })

async function settle(ms = 0) {
  await act(async () => {
    await vi.advanceTimersByTimeAsync(ms)
  })
}

async function mounted(taskId: string | null = 'task-1') {
  const hook = renderHook(({ id }) => useVitePreview(id), { initialProps: { id: taskId } })
  await settle()
  return hook
}

describe('useVitePreview', () => {
  beforeEach(() => {
    vi.useFakeTimers()
    vi.spyOn(console, 'error').mockImplementation(() => {})
  })
  afterEach(() => {
    vi.useRealTimers()
    vi.unstubAllGlobals()
    vi.restoreAllMocks()
  })

  it('reads the status once for a task, treating "stopped" as idle', async () => {
    const server = previewServer({ statuses: [ok({ status: 'stopped' })] })
    const { result } = await mounted()
    expect(server.calls).toEqual([{ method: 'GET', path: '/preview/status/task-1', body: undefined }])
    expect(result.current).toMatchObject({ status: 'idle', previewUrl: null, hostPort: null, error: null })
    await settle(3 * STATUS_POLL_INTERVAL_MS)
    expect(server.statusCalls()).toBe(1)
  })

  it('does not poll when the start reply is already running', async () => {
    const server = previewServer({ start: RUNNING })
    const { result } = await mounted()
    await act(() => result.current.startPreview('/home/u/.lumendesk/sessions/s1'))
    expect(server.calls.at(-1)).toEqual({ method: 'POST', path: '/preview/start', body: { taskId: 'task-1', workDir: '/home/u/.lumendesk/sessions/s1' } })
    expect(result.current).toMatchObject({ status: 'running', previewUrl: 'http://localhost:5173/', hostPort: 5173 })
    await settle(5 * STATUS_POLL_INTERVAL_MS)
    expect(server.statusCalls()).toBe(1)
  })

  it('polls every 2 s while starting, survives a failed poll, and stops once running', async () => {
    const server = previewServer({
      start: ok({ status: 'starting' }),
      statuses: [ok({ status: 'stopped' }), { status: 500, statusText: 'Busy' }, ok({ status: 'starting' }), RUNNING],
    })
    const { result } = await mounted()
    await act(() => result.current.startPreview('/w'))
    expect(result.current.status).toBe('starting')
    await settle(STATUS_POLL_INTERVAL_MS - 1)
    expect(server.statusCalls()).toBe(1)
    await settle(1)
    expect(server.statusCalls()).toBe(2)
    expect(result.current.status).toBe('starting')
    await settle(STATUS_POLL_INTERVAL_MS)
    expect(result.current.status).toBe('starting')
    await settle(STATUS_POLL_INTERVAL_MS)
    expect(result.current).toMatchObject({ status: 'running', previewUrl: 'http://localhost:5173/' })
    await settle(5 * STATUS_POLL_INTERVAL_MS)
    expect(server.statusCalls()).toBe(4)
  })

  it('stops polling when the hook goes away', async () => {
    const server = previewServer({ start: ok({ status: 'starting' }), statuses: [ok({ status: 'starting' })] })
    const { result, unmount } = await mounted()
    await act(() => result.current.startPreview('/w'))
    unmount()
    await settle(5 * STATUS_POLL_INTERVAL_MS)
    expect(server.statusCalls()).toBe(1)
  })

  it.each([
    ['the server error', { status: 400, statusText: 'Bad Request', body: { error: 'Folder does not exist: /w' } }, 'Folder does not exist: /w'],
    ['the status text', { status: 500, statusText: 'Internal Server Error' }, 'Failed to start preview: Internal Server Error'],
  ])('a refused start shows %s', async (_, reply, message) => {
    previewServer({ start: reply })
    const { result } = await mounted()
    await act(() => result.current.startPreview('/w'))
    expect(result.current).toMatchObject({ status: 'error', error: message })
  })

  it('refuses to start without a task', async () => {
    const server = previewServer({})
    const { result } = await mounted(null)
    await act(() => result.current.startPreview('/w'))
    expect(result.current).toMatchObject({ status: 'error', error: 'No task ID provided' })
    expect(server.calls).toEqual([])
  })

  it('stopping returns to idle; a refused stop is an error', async () => {
    previewServer({ start: RUNNING, stop: { status: 503, statusText: 'Service Unavailable' } })
    const { result } = await mounted()
    await act(() => result.current.startPreview('/w'))
    await act(() => result.current.stopPreview())
    expect(result.current).toMatchObject({ status: 'error', error: 'Failed to stop preview: Service Unavailable' })

    previewServer({ start: RUNNING })
    await act(() => result.current.startPreview('/w'))
    await act(() => result.current.stopPreview())
    expect(result.current).toMatchObject({ status: 'idle', previewUrl: null, hostPort: null, error: null })
  })

  it('resets when the task goes away and keeps the state of a failed status read', async () => {
    previewServer({ start: RUNNING, statuses: [{ status: 502, statusText: 'Bad Gateway' }] })
    const { result, rerender } = await mounted()
    expect(console.error).toHaveBeenCalledWith('[useVitePreview] Error fetching status:', new Error('Failed to get status: Bad Gateway'))
    expect(result.current.status).toBe('idle')
    await act(() => result.current.startPreview('/w'))
    expect(result.current.status).toBe('running')
    rerender({ id: null })
    expect(result.current).toMatchObject({ status: 'idle', previewUrl: null, hostPort: null, error: null })
  })
})
