import { useCallback, useEffect, useState } from 'react'
import type { AgentMessage } from '../../agent/types'
import { listTaskFiles } from '../../../../storage/database'
import type { FileRecord } from '../../../../storage/database/records'
import type { SidebarArtifact } from '../../../../lib/artifact'
import { deriveArtifacts } from './artifact-derivation'

export function useArtifacts({ messages, taskId, workingDir }: { messages: AgentMessage[]; taskId?: string; workingDir?: string }) {
  const [rows, setRows] = useState<{ taskId: string; rows: FileRecord[] } | null>(null)
  const [artifacts, setArtifacts] = useState<SidebarArtifact[]>([])
  const [selectedArtifact, setSelectedArtifact] = useState<SidebarArtifact | null>(null)

  useEffect(() => {
    if (!taskId) return
    let current = true
    listTaskFiles(taskId)
      .then((list) => current && setRows({ taskId, rows: list }))
      .catch((error: unknown) => {
        console.error('Failed to load files from database:', error)
        if (current) setRows({ taskId, rows: [] })
      })
    return () => {
      current = false
    }
    // rows are read again as messages arrive: runs add file rows as they go
  }, [taskId, messages.length])

  // Another task: nothing of the last one stays selected.
  useEffect(() => {
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setSelectedArtifact(null)
  }, [taskId])

  useEffect(() => {
    const taskRows = taskId && rows?.taskId === taskId ? rows.rows : []
    const next = deriveArtifacts(messages, workingDir, taskRows)
    // eslint-disable-next-line react-hooks/set-state-in-effect
    setArtifacts(next)
    // What the user picked stays picked as messages and rows arrive, an
    // uploaded file too, which is no artifact of the list.
    setSelectedArtifact((selected) => selected ?? next[0] ?? null)
  }, [messages, taskId, workingDir, rows])

  const handleSelectArtifact = useCallback((artifact: SidebarArtifact) => setSelectedArtifact(artifact), [])
  return { artifacts, selectedArtifact, setSelectedArtifact, handleSelectArtifact }
}
