import { useCallback, useEffect, useRef, useState } from 'react'
import { failureText, localServerFetch } from '../../../services/local-server'

export type LivePreviewStatus = 'idle' | 'starting' | 'running' | 'error'

// What POST /preview/start and GET /preview/status/{taskId} answer.
export interface PreviewStatusReply {
  status: 'starting' | 'running' | 'stopped' | 'error'
  url?: string
  hostPort?: number
  error?: string
}

interface LiveState {
  status: LivePreviewStatus
  previewUrl: string | null
  hostPort: number | null
  error: string | null
}

export const STATUS_POLL_INTERVAL_MS = 2000
const IDLE: LiveState = { status: 'idle', previewUrl: null, hostPort: null, error: null }

function fromReply(reply: PreviewStatusReply): LiveState {
  return {
    status: reply.status === 'stopped' ? 'idle' : reply.status,
    previewUrl: reply.url || null,
    hostPort: reply.hostPort || null,
    error: reply.error || null,
  }
}

export interface VitePreview extends LiveState {
  startPreview: (workDir: string) => Promise<void>
  stopPreview: () => Promise<void>
  refreshStatus: () => Promise<void>
}

// Client of the local API server's development server for a task's folder.
// Only while the server reports "starting" is its status polled.
export function useVitePreview(taskId: string | null | undefined): VitePreview {
  const [state, setState] = useState<LiveState>(IDLE)
  const timer = useRef<ReturnType<typeof setInterval> | null>(null)
  const [trackedTask, setTrackedTask] = useState(taskId)
  // Replies for a task the page has left are dropped.
  const currentTask = useRef(taskId)
  useEffect(() => {
    currentTask.current = taskId
  }, [taskId])

  if (trackedTask !== taskId) {
    setTrackedTask(taskId)
    setState(IDLE)
  }

  const stopPolling = useCallback(() => {
    if (timer.current !== null) clearInterval(timer.current)
    timer.current = null
  }, [])

  const apply = useCallback(
    (reply: PreviewStatusReply) => {
      setState(fromReply(reply))
      if (reply.status !== 'starting') stopPolling()
    },
    [stopPolling],
  )

  const fetchStatus = useCallback(async (id: string): Promise<PreviewStatusReply> => {
    const response = await localServerFetch(`/preview/status/${encodeURIComponent(id)}`)
    if (!response.ok) throw new Error(`Failed to get status: ${response.statusText}`)
    return (await response.json()) as PreviewStatusReply
  }, [])

  const refreshStatus = useCallback(async () => {
    if (!taskId) return
    try {
      const reply = await fetchStatus(taskId)
      if (currentTask.current === taskId) apply(reply)
    } catch (error) {
      console.error('[useVitePreview] Error fetching status:', error)
    }
  }, [taskId, fetchStatus, apply])

  const startPreview = useCallback(
    async (workDir: string) => {
      if (!taskId) {
        setState({ ...IDLE, status: 'error', error: 'No task ID provided' })
        return
      }
      stopPolling()
      setState((previous) => ({ ...previous, status: 'starting', error: null }))
      try {
        const response = await localServerFetch('/preview/start', { json: { taskId, workDir } })
        if (!response.ok) throw new Error(await failureText(response, 'Failed to start preview'))
        const reply = (await response.json()) as PreviewStatusReply
        if (currentTask.current !== taskId) return
        apply(reply)
        if (reply.status !== 'starting') return
        stopPolling()
        timer.current = setInterval(() => {
          fetchStatus(taskId).then(
            (next) => {
              if (currentTask.current === taskId && timer.current !== null) apply(next)
            },
            (error: unknown) => console.error('[useVitePreview] Polling error:', error),
          )
        }, STATUS_POLL_INTERVAL_MS)
      } catch (error) {
        console.error('[useVitePreview] Start error:', error)
        if (currentTask.current === taskId) setState({ ...IDLE, status: 'error', error: error instanceof Error ? error.message : String(error) })
      }
    },
    [taskId, stopPolling, apply, fetchStatus],
  )

  const stopPreview = useCallback(async () => {
    if (!taskId) return
    stopPolling()
    try {
      const response = await localServerFetch('/preview/stop', { json: { taskId } })
      if (!response.ok) throw new Error(await failureText(response, 'Failed to stop preview'))
      if (currentTask.current === taskId) setState(IDLE)
    } catch (error) {
      console.error('[useVitePreview] Stop error:', error)
      if (currentTask.current === taskId) setState((previous) => ({ ...previous, status: 'error', error: error instanceof Error ? error.message : String(error) }))
    }
  }, [taskId, stopPolling])

  useEffect(() => {
    stopPolling()
    if (taskId) void refreshStatus()
  }, [taskId, refreshStatus, stopPolling])

  useEffect(() => stopPolling, [stopPolling])

  // Opening another task stops the live preview of the task left behind.
  const shownTask = useRef(taskId)
  useEffect(() => {
    const left = shownTask.current
    shownTask.current = taskId
    if (!left || !taskId || left === taskId) return
    localServerFetch('/preview/stop', { json: { taskId: left } }).then(
      (response) => {
        if (!response.ok) console.warn('[useVitePreview] Stopping the preview of the task left failed:', response.status)
      },
      (error: unknown) => console.warn('[useVitePreview] Stopping the preview of the task left failed:', error),
    )
  }, [taskId])

  return { ...state, startPreview, stopPreview, refreshStatus }
}
