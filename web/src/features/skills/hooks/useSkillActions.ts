import { useCallback, useState } from 'react'
import { useNavigate } from 'react-router'
import { buildSessionTaskId, buildTaskRoute, generateRandomSessionId } from '../../../services/task-naming'
import { setInstalledSkillStatus } from '../api/skills-client'
import type { InstalledSkill, SkillRegistryEntry } from '../api/types'
import { errorObjectText } from '../model/error-text'
import { buildUseSkillPrompt, SKILL_CREATOR_DRAFT, type SkillTaskNavigationState } from '../model/installed-skills'
import { privateConfigBadge } from '../model/private-config'

export function useSkillActions({
  onSkillUpdated,
  onError,
  clearMessages,
}: {
  onSkillUpdated: (skill: SkillRegistryEntry) => void
  onError: (text: string) => void
  clearMessages: () => void
}) {
  const navigate = useNavigate()
  const [pendingSkillCode, setPendingSkillCode] = useState<string | null>(null)

  const handleToggleSkill = useCallback(
    async (skill: InstalledSkill, on: boolean) => {
      setPendingSkillCode(skill.code)
      clearMessages()
      try {
        onSkillUpdated(await setInstalledSkillStatus(skill.code, on ? 'active' : 'inactive'))
      } catch (error) {
        console.error('[InstalledSkillsSettings] Failed to toggle skill status:', error)
        onError(errorObjectText(error, '切换技能状态失败，请稍后重试'))
      } finally {
        setPendingSkillCode((pending) => (pending === skill.code ? null : pending))
      }
    },
    [clearMessages, onError, onSkillUpdated],
  )

  const startTask = useCallback(
    (state: Omit<SkillTaskNavigationState, 'sessionId' | 'taskIndex'>) => {
      const sessionId = generateRandomSessionId(10)
      const taskIndex = 1
      const navigationState: SkillTaskNavigationState = { ...state, sessionId, taskIndex }
      void navigate(buildTaskRoute(buildSessionTaskId(sessionId, taskIndex)), { state: navigationState })
    },
    [navigate],
  )

  const handleUseSkill = useCallback(
    (skill: InstalledSkill) => {
      if (skill.code === 'skill-creator') {
        startTask({ draftPrompt: SKILL_CREATOR_DRAFT, refreshSkillsRegistryOnComplete: true, newSkillSourceType: 'self_created' })
        return
      }
      const config = skill.privateConfig
      if (config?.required && config.status !== 'ready' && config.status !== 'not_required') {
        const action = privateConfigBadge(config).action ?? ''
        onError(`${skill.name} 需要先完成本地私有配置后才能使用，请先点击“${action}”。`)
        return
      }
      startTask({ draftPrompt: buildUseSkillPrompt(skill) })
    },
    [onError, startTask],
  )

  return { pendingSkillCode, handleToggleSkill, handleUseSkill }
}
