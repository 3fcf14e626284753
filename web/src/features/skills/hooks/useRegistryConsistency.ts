import { useCallback, useState } from 'react'
import { inspectInstalledSkillsConsistency, repairInstalledSkillsRegistry } from '../api/skills-client'
import type { SkillRegistryEntry, SkillsConsistencyReport } from '../api/types'
import { errorObjectText } from '../model/error-text'

export function useRegistryConsistency({
  onSkillsReplaced,
  onError,
  onSuccess,
  clearMessages,
}: {
  onSkillsReplaced: (skills: SkillRegistryEntry[]) => void
  onError: (text: string) => void
  onSuccess: (text: string) => void
  clearMessages: () => void
}) {
  const [consistencyReport, setConsistencyReport] = useState<SkillsConsistencyReport | null>(null)
  const [inspectingConsistency, setInspectingConsistency] = useState(false)
  const [repairingRegistry, setRepairingRegistry] = useState(false)

  const handleInspectConsistency = useCallback(async () => {
    setInspectingConsistency(true)
    clearMessages()
    try {
      setConsistencyReport(await inspectInstalledSkillsConsistency())
    } catch (error) {
      console.error('[InstalledSkillsSettings] Failed to inspect skill consistency:', error)
      onError(errorObjectText(error, '检查 registry 一致性失败，请稍后重试'))
    } finally {
      setInspectingConsistency(false)
    }
  }, [clearMessages, onError])

  const handleRepairRegistry = useCallback(async () => {
    setRepairingRegistry(true)
    clearMessages()
    try {
      const result = await repairInstalledSkillsRegistry()
      const skills = Array.isArray(result.skills) ? result.skills : []
      onSkillsReplaced(skills)
      setConsistencyReport({
        checkedAt: result.repairedAt,
        isConsistent: true,
        canRepair: true,
        scannedSkillCount: skills.length,
        registrySkillCount: skills.length,
        issues: [],
      })
      const repaired = result.issuesBeforeRepair?.length ?? 0
      onSuccess(repaired > 0 ? `已修复 registry，处理了 ${repaired} 个问题。` : 'registry 已确认一致，无需修复。')
    } catch (error) {
      console.error('[InstalledSkillsSettings] Failed to repair skill registry:', error)
      onError(errorObjectText(error, '修复 registry 失败，请稍后重试'))
    } finally {
      setRepairingRegistry(false)
    }
  }, [clearMessages, onError, onSkillsReplaced, onSuccess])

  return {
    consistencyReport,
    inspectingConsistency,
    repairingRegistry,
    setConsistencyReport,
    handleInspectConsistency,
    handleRepairRegistry,
  }
}
