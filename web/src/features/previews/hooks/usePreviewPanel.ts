import { useCallback, useEffect, useMemo, useState } from 'react'
import { getSessionsDir } from '../../../services/paths'
import { useVitePreview } from './useVitePreview'

// The folder the live preview serves: the task's session folder, else the
// session folder an artifact lies in. A derived folder must be a direct child
// of the data folder's "sessions" folder, so an agent-chosen path elsewhere
// on the disk is never served.
export function previewWorkingDir(
  sessionFolder: string | null | undefined,
  artifacts: readonly { path?: string }[],
  sessionsDir: string | null,
): string | null {
  if (sessionFolder) return sessionFolder
  if (!sessionsDir) return null
  const root = `${sessionsDir.replace(/\/+$/, '')}/`
  for (const artifact of artifacts) {
    if (!artifact.path?.startsWith(root)) continue
    const segment = artifact.path.slice(root.length).split('/')[0]
    if (segment && segment !== '.' && segment !== '..') return root + segment
  }
  return null
}

export function usePreviewPanel({
  taskId,
  artifacts,
  sessionFolder,
}: {
  taskId: string | null | undefined
  artifacts: readonly { path?: string }[]
  sessionFolder: string | null | undefined
}) {
  const [isPreviewVisible, setIsPreviewVisible] = useState(false)
  const [sessionsDir, setSessionsDir] = useState<string | null>(null)
  const live = useVitePreview(taskId)
  const { startPreview, stopPreview } = live

  useEffect(() => {
    let cancelled = false
    getSessionsDir().then(
      (folder) => !cancelled && setSessionsDir(folder),
      (error: unknown) => console.warn('[TaskDetail] Sessions folder unknown:', error),
    )
    return () => {
      cancelled = true
    }
  }, [])

  const workingDir = useMemo(() => previewWorkingDir(sessionFolder, artifacts, sessionsDir), [sessionFolder, artifacts, sessionsDir])

  const handleStartLivePreview = useCallback(() => {
    if (!workingDir) {
      console.warn('[TaskDetail] Cannot start live preview: no workingDir')
      return
    }
    console.log('[TaskDetail] Starting live preview with workingDir:', workingDir)
    void startPreview(workingDir)
  }, [workingDir, startPreview])

  const handleStopLivePreview = useCallback(() => {
    console.log('[TaskDetail] Stopping live preview')
    void stopPreview()
  }, [stopPreview])

  const handleClosePreview = useCallback(() => setIsPreviewVisible(false), [])

  return {
    isPreviewVisible,
    setIsPreviewVisible,
    handleClosePreview,
    workingDir,
    livePreviewUrl: live.previewUrl,
    livePreviewStatus: live.status,
    livePreviewError: live.error,
    handleStartLivePreview,
    handleStopLivePreview,
  }
}
