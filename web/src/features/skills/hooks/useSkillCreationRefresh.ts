import { useEffect, useRef } from 'react'
import { refreshInstalledSkillsRegistry } from '../api/skills-client'

// For the task page: once a skill-creation task's run has stopped and the
// task has messages, the registry takes up the new skill folder, at most
// once per task; a failed refresh is tried again on the next change.
export function useSkillCreationRefresh({
  taskId,
  navigationState,
  running,
  hasMessages,
}: {
  taskId: string | null | undefined
  navigationState: unknown
  running: boolean
  hasMessages: boolean
}) {
  const refreshedFor = useRef<string | null>(null)
  const state = (navigationState && typeof navigationState === 'object' ? navigationState : {}) as {
    refreshSkillsRegistryOnComplete?: unknown
    newSkillSourceType?: unknown
  }
  const wanted = state.refreshSkillsRegistryOnComplete === true
  const sourceType = typeof state.newSkillSourceType === 'string' ? state.newSkillSourceType : undefined

  useEffect(() => {
    if (!wanted || !taskId || running || !hasMessages || refreshedFor.current === taskId) return
    refreshedFor.current = taskId
    refreshInstalledSkillsRegistry(sourceType).catch((error: unknown) => {
      console.error('[TaskDetail] Failed to refresh installed skills registry after task completion:', error)
      if (refreshedFor.current === taskId) refreshedFor.current = null
    })
  }, [wanted, sourceType, taskId, running, hasMessages])
}
