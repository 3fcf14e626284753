import { useCallback, useMemo, useState } from 'react'
import {
  getInstalledSkillPrivateConfigForm,
  getInstalledSkillPrivateConfigStatus,
  initInstalledSkillPrivateConfig,
  saveInstalledSkillPrivateConfigForm,
} from '../api/skills-client'
import type { InstalledSkill, SkillPrivateConfigForm, SkillPrivateConfigState } from '../api/types'
import { errorText } from '../model/error-text'
import { buildSaveValues, formDraftValues, type PrivateConfigDraft } from '../model/private-config'

export function useSkillPrivateConfig({
  onPrivateConfigUpdated,
  onError,
  onSuccess,
  clearMessages,
}: {
  onPrivateConfigUpdated: (code: string, state: SkillPrivateConfigState) => void
  onError: (text: string) => void
  onSuccess: (text: string) => void
  clearMessages: () => void
}) {
  const [privateConfigForm, setPrivateConfigForm] = useState<SkillPrivateConfigForm | null>(null)
  const [selectedConfigFile, setSelectedConfigFile] = useState('')
  const [privateConfigDraft, setPrivateConfigDraft] = useState<PrivateConfigDraft>({})
  const [pendingConfigSkillCode, setPendingConfigSkillCode] = useState<string | null>(null)
  const [savingPrivateConfig, setSavingPrivateConfig] = useState(false)

  const selectedConfigFileState = useMemo(
    () => privateConfigForm?.files.find((file) => file.file === selectedConfigFile) ?? null,
    [privateConfigForm, selectedConfigFile],
  )

  const holdForm = useCallback((form: SkillPrivateConfigForm) => {
    setPrivateConfigForm(form)
    setSelectedConfigFile(form.selectedFile)
    setPrivateConfigDraft(formDraftValues(form))
  }, [])

  const handleManagePrivateConfig = useCallback(
    async (skill: InstalledSkill) => {
      setPendingConfigSkillCode(skill.code)
      clearMessages()
      try {
        let state = await getInstalledSkillPrivateConfigStatus(skill.code)
        let note: string | null = null
        if (state.status === 'missing') {
          const initialised = await initInstalledSkillPrivateConfig(skill.code)
          state = initialised.privateConfig
          const created = initialised.initializedFiles?.length ?? 0
          if (created > 0) note = `已初始化 ${created} 个本地配置文件。`
        }
        holdForm(await getInstalledSkillPrivateConfigForm(skill.code))
        onPrivateConfigUpdated(skill.code, await getInstalledSkillPrivateConfigStatus(skill.code))
        onSuccess(note ?? (state.status === 'ready' ? '已加载本地配置，可直接编辑。' : '已加载本地配置，请补齐后保存。'))
      } catch (error) {
        console.error('[InstalledSkillsSettings] Failed to manage private config:', error)
        onError(errorText(error, '加载技能私有配置失败，请稍后重试'))
      } finally {
        setPendingConfigSkillCode(null)
      }
    },
    [clearMessages, holdForm, onError, onPrivateConfigUpdated, onSuccess],
  )

  const handleSavePrivateConfig = useCallback(async () => {
    const form = privateConfigForm
    if (!form || !selectedConfigFile || !form.files.some((file) => file.file === selectedConfigFile)) return
    setSavingPrivateConfig(true)
    clearMessages()
    try {
      const saved = await saveInstalledSkillPrivateConfigForm(
        form.skillCode,
        buildSaveValues(form, selectedConfigFile, privateConfigDraft),
      )
      holdForm(saved)
      onPrivateConfigUpdated(form.skillCode, await getInstalledSkillPrivateConfigStatus(form.skillCode))
      onSuccess(saved.privateConfig?.status === 'ready' ? '配置已保存并通过校验。' : '配置已保存，但仍有字段待补全。')
    } catch (error) {
      console.error('[InstalledSkillsSettings] Failed to save private config:', error)
      onError(errorText(error, '保存技能私有配置失败，请稍后重试'))
    } finally {
      setSavingPrivateConfig(false)
    }
  }, [clearMessages, holdForm, onError, onPrivateConfigUpdated, onSuccess, privateConfigDraft, privateConfigForm, selectedConfigFile])

  const closePrivateConfigDialog = useCallback(() => {
    if (savingPrivateConfig) return
    setPrivateConfigForm(null)
    setSelectedConfigFile('')
    setPrivateConfigDraft({})
  }, [savingPrivateConfig])

  return {
    privateConfigForm,
    selectedConfigFile,
    selectedConfigFileState,
    privateConfigDraft,
    pendingConfigSkillCode,
    savingPrivateConfig,
    setSelectedConfigFile,
    setPrivateConfigDraft,
    handleManagePrivateConfig,
    handleSavePrivateConfig,
    closePrivateConfigDialog,
  }
}
