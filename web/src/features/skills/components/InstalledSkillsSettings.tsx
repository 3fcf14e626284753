import { useCallback, useState } from 'react'
import { Button } from '../../../components/ui/button'
import type { Settings } from '../../../services/settings/model'
import { installRemoteSkill, uninstallInstalledSkill } from '../api/skills-client'
import type { InstalledSkill, SkillInstallResult } from '../api/types'
import { useInstalledSkills } from '../hooks/useInstalledSkills'
import { useRegistryConsistency } from '../hooks/useRegistryConsistency'
import { useSkillActions } from '../hooks/useSkillActions'
import { useSkillImport } from '../hooks/useSkillImport'
import { useRequirementFailures } from '../hooks/useRequirementFailures'
import { useSkillPrivateConfig } from '../hooks/useSkillPrivateConfig'
import { errorText } from '../model/error-text'
import { ConsistencyReportPanel } from './ConsistencyReportPanel'
import { PrivateConfigDialog } from './PrivateConfigDialog'
import { SkillDetailDialog } from './SkillDetailDialog'
import { SkillImportDialog } from './SkillImportDialog'
import { SkillList } from './SkillList'
import { SkillsToolbar } from './SkillsToolbar'
import { MessageBox } from '../../../components/ui/tone-badge'
import { UninstallSkillDialog } from './UninstallSkillDialog'

export interface InstalledSkillsSettingsPanelProps {
  settings: Pick<Settings, 'skillsEnabled'>
  onSettingsChange?: (settings: Settings) => void
  onClose?: () => void
}

// The installed skills page: every command goes to the native registry; the
// page keeps what comes back.
export function InstalledSkillsSettingsPanel({ settings }: InstalledSkillsSettingsPanelProps) {
  const skillsState = useInstalledSkills(settings.skillsEnabled)
  const {
    skills,
    filteredSkills,
    skillsNeedingConfig,
    recentlyImportedSkillCode,
    setRecentlyImportedSkillCode,
    loading,
    replaceSkills,
    updateSkill,
    updateSkillPrivateConfig,
    refreshRemoteStatuses,
    markRemoteCheckFailed,
    clearConsistencyDependentState,
  } = skillsState

  const requirementFailures = useRequirementFailures(skills)
  const [error, setError] = useState<string | null>(null)
  const [success, setSuccess] = useState<string | null>(null)
  const clearMessages = useCallback(() => {
    setError(null)
    setSuccess(null)
  }, [])

  const [syncingSkillCode, setSyncingSkillCode] = useState<string | null>(null)
  const [uninstallingSkillCode, setUninstallingSkillCode] = useState<string | null>(null)
  const [uninstallTarget, setUninstallTarget] = useState<InstalledSkill | null>(null)
  const [detailSkill, setDetailSkill] = useState<InstalledSkill | null>(null)

  const actions = useSkillActions({ onSkillUpdated: updateSkill, onError: setError, clearMessages })
  const consistency = useRegistryConsistency({
    onSkillsReplaced: replaceSkills,
    onError: setError,
    onSuccess: setSuccess,
    clearMessages,
  })
  const privateConfig = useSkillPrivateConfig({
    onPrivateConfigUpdated: updateSkillPrivateConfig,
    onError: setError,
    onSuccess: setSuccess,
    clearMessages,
  })
  const onImportInstalled = useCallback(
    (result: SkillInstallResult) => {
      replaceSkills(result.skills)
      setRecentlyImportedSkillCode(result.importedSkill.code)
    },
    [replaceSkills, setRecentlyImportedSkillCode],
  )
  const skillImport = useSkillImport({ onImportInstalled, onSuccess: setSuccess, clearMessages })

  const handleRemoteSkillAction = useCallback(
    async (skill: InstalledSkill) => {
      clearMessages()
      if (skill.remoteVersionStatus === 'check_failed') {
        try {
          await refreshRemoteStatuses()
        } catch (failure) {
          console.error('[InstalledSkillsSettings] Failed to refresh remote skill versions:', failure)
          markRemoteCheckFailed()
          setError(errorText(failure, '检查远程版本失败，请稍后重试'))
        }
        return
      }
      if (!skill.remotePackageUrl) {
        setError(`技能「${skill.name}」缺少可用安装包地址`)
        return
      }
      const reinstall = skill.status === 'broken' || skill.status === 'missing'
      setSyncingSkillCode(skill.code)
      try {
        const result = await installRemoteSkill(skill.remotePackageUrl, skill.remoteVersion || undefined)
        replaceSkills(result.skills)
        await refreshRemoteStatuses()
        setSuccess(`${reinstall ? '已重装技能：' : '已更新技能：'}${result.importedSkill.name}`)
      } catch (failure) {
        console.error('[InstalledSkillsSettings] Failed to install remote skill:', failure)
        markRemoteCheckFailed()
        setError(errorText(failure, '安装远程技能失败，请稍后重试'))
      } finally {
        setSyncingSkillCode((current) => (current === skill.code ? null : current))
      }
    },
    [clearMessages, markRemoteCheckFailed, refreshRemoteStatuses, replaceSkills],
  )

  const confirmUninstall = useCallback(async () => {
    if (!uninstallTarget) return
    // The entry as the list holds it now: a refresh may have pinned it.
    const skill = skills.find((entry) => entry.code === uninstallTarget.code) ?? uninstallTarget
    if (skill.isPinned) {
      setUninstallTarget(null)
      setError(`技能「${skill.name}」不支持卸载，但可以禁用。`)
      return
    }
    setUninstallingSkillCode(skill.code)
    clearMessages()
    try {
      replaceSkills(await uninstallInstalledSkill(skill.code))
      consistency.setConsistencyReport(null)
      clearConsistencyDependentState(skill.code)
      setSuccess(`已卸载技能：${skill.name}`)
      setUninstallTarget(null)
    } catch (failure) {
      console.error('[InstalledSkillsSettings] Failed to uninstall skill:', failure)
      setError(errorText(failure, '卸载技能失败，请稍后重试'))
    } finally {
      setUninstallingSkillCode(null)
    }
  }, [clearConsistencyDependentState, clearMessages, consistency, replaceSkills, skills, uninstallTarget])

  const handlersFor = (skill: InstalledSkill) => ({
    onOpenDetails: () => setDetailSkill(skill),
    onToggle: (on: boolean) => void actions.handleToggleSkill(skill, on),
    onUse: () => actions.handleUseSkill(skill),
    onUninstall: () => setUninstallTarget(skill),
    onManagePrivateConfig: () => void privateConfig.handleManagePrivateConfig(skill),
    onRemoteAction: () => void handleRemoteSkillAction(skill),
  })

  return (
    <div className="flex flex-col gap-4">
      <SkillsToolbar
        searchQuery={skillsState.searchQuery}
        onSearchQueryChange={skillsState.setSearchQuery}
        showInactive={skillsState.showInactive}
        onShowInactiveChange={skillsState.setShowInactive}
        showConfigIssuesOnly={skillsState.showConfigIssuesOnly}
        onShowConfigIssuesOnlyChange={skillsState.setShowConfigIssuesOnly}
        filteredCount={filteredSkills.length}
        totalCount={skills.length}
        pendingSkillCode={actions.pendingSkillCode}
        inspectingConsistency={consistency.inspectingConsistency}
        repairingRegistry={consistency.repairingRegistry}
        loading={loading}
        onImport={skillImport.openImportDialog}
        onInspect={() => void consistency.handleInspectConsistency()}
        onRepair={() => void consistency.handleRepairRegistry()}
      />
      {error && <MessageBox tone="error">{error}</MessageBox>}
      {success && <MessageBox tone="success">{success}</MessageBox>}
      {skillsNeedingConfig.length > 0 && (
        <div className="flex items-center justify-between gap-3 rounded-lg border border-amber-500/40 bg-amber-500/5 px-4 py-3 text-sm">
          <div>
            <p className="font-medium">有 {skillsNeedingConfig.length} 个技能待配置</p>
            <p className="text-muted-foreground text-xs">这些信息仅保存在本机，不会发送给 AI。</p>
          </div>
          <Button size="sm" variant="outline" onClick={() => skillsState.setShowConfigIssuesOnly(true)}>
            去配置
          </Button>
        </div>
      )}
      {consistency.consistencyReport && <ConsistencyReportPanel report={consistency.consistencyReport} />}
      <SkillList
        loading={loading}
        skills={filteredSkills}
        recentlyImportedSkillCode={recentlyImportedSkillCode}
        pendingSkillCode={actions.pendingSkillCode}
        syncingSkillCode={syncingSkillCode}
        pendingConfigSkillCode={privateConfig.pendingConfigSkillCode}
        uninstallingSkillCode={uninstallingSkillCode}
        handlersFor={handlersFor}
        requirementFailures={requirementFailures}
      />

      <SkillDetailDialog
        open={detailSkill !== null}
        onOpenChange={(open) => !open && setDetailSkill(null)}
        title={detailSkill?.name ?? ''}
        note="这里展示的是已安装技能的本地元数据信息，不是 SKILL.md 正文。"
        description={detailSkill?.description}
        fields={
          detailSkill
            ? [
                { label: '技能标识', value: detailSkill.code },
                { label: '版本', value: detailSkill.version, variant: 'badge' },
                { label: '来源', value: detailSkill.sourceType, variant: 'badge' },
                { label: '状态', value: detailSkill.status, variant: 'badge' },
              ]
            : []
        }
        tags={detailSkill?.tags}
      />
      <UninstallSkillDialog
        skill={uninstallTarget}
        uninstalling={uninstallingSkillCode !== null}
        onCancel={() => setUninstallTarget(null)}
        onConfirm={() => void confirmUninstall()}
      />
      <PrivateConfigDialog
        privateConfigForm={privateConfig.privateConfigForm}
        selectedConfigFile={privateConfig.selectedConfigFile}
        selectedConfigFileState={privateConfig.selectedConfigFileState}
        privateConfigDraft={privateConfig.privateConfigDraft}
        savingPrivateConfig={privateConfig.savingPrivateConfig}
        onOpenChange={(open) => !open && privateConfig.closePrivateConfigDialog()}
        onSelectedConfigFileChange={privateConfig.setSelectedConfigFile}
        onDraftChange={(key, value) => privateConfig.setPrivateConfigDraft((draft) => ({ ...draft, [key]: value }))}
        onSave={() => void privateConfig.handleSavePrivateConfig()}
        message={error ? { tone: 'error', text: error } : success ? { tone: 'success', text: success } : null}
      />
      <SkillImportDialog
        open={skillImport.showImportDialog}
        importPreview={skillImport.importPreview}
        importError={skillImport.importError}
        pickingImportSource={skillImport.pickingImportSource}
        installingImport={skillImport.installingImport}
        renameSkillCode={skillImport.renameSkillCode}
        onRenameSkillCodeChange={skillImport.setRenameSkillCode}
        onClose={skillImport.closeImportDialog}
        onPick={(kind) => void skillImport.handlePickImportSource(kind)}
        onRename={() => void skillImport.handleRenameImportPreview()}
        onInstall={(replace) => void skillImport.handleInstallImport(replace)}
      />
    </div>
  )
}
