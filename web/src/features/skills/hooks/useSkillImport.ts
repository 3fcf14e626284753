import { useCallback, useEffect, useRef, useState } from 'react'
import { openFileDialog } from '../../../lib/native/dialog'
import { discardSkillImportPreview, installSkillImport, previewSkillImport, renameSkillImportPreview } from '../api/skills-client'
import type { ImportPreview, SkillInstallResult } from '../api/types'
import { describeSkillError } from '../model/error-text'
import { getSkillsMessages } from '../model/skills-messages'

export type ImportSourceKind = 'directory' | 'zip'

export function useSkillImport({
  onImportInstalled,
  onSuccess,
  clearMessages,
}: {
  onImportInstalled: (result: SkillInstallResult) => void
  onSuccess: (text: string) => void
  clearMessages: () => void
}) {
  const [importPreview, setImportPreview] = useState<ImportPreview | null>(null)
  const [importError, setImportError] = useState<string | null>(null)
  const [showImportDialog, setShowImportDialog] = useState(false)
  const [pickingImportSource, setPickingImportSource] = useState(false)
  const [installingImport, setInstallingImport] = useState(false)
  const [renameSkillCode, setRenameSkillCode] = useState('')
  // The token of the staged package that is shown and not installed: its
  // staged copy goes when the preview does (closed, replaced or left).
  const stagedToken = useRef<string | null>(null)

  const dropStaging = useCallback(() => {
    const token = stagedToken.current
    stagedToken.current = null
    if (!token) return
    discardSkillImportPreview(token).catch((error: unknown) => {
      console.warn('[InstalledSkillsSettings] Failed to discard import preview:', error)
    })
  }, [])

  useEffect(() => dropStaging, [dropStaging])

  const reset = useCallback(() => {
    setImportPreview(null)
    setImportError(null)
    setPickingImportSource(false)
    setInstallingImport(false)
    setRenameSkillCode('')
  }, [])

  const openImportDialog = useCallback(() => {
    reset()
    setShowImportDialog(true)
  }, [reset])

  const closeImportDialog = useCallback(() => {
    dropStaging()
    reset()
    setShowImportDialog(false)
  }, [dropStaging, reset])

  const handlePickImportSource = useCallback(async (kind: ImportSourceKind) => {
    setPickingImportSource(true)
    setImportError(null)
    setImportPreview(null)
    try {
      const chosen = await openFileDialog(
        kind === 'directory'
          ? { directory: true, multiple: false, title: '选择技能目录' }
          : { directory: false, multiple: false, title: '选择技能 ZIP', filters: [{ name: 'Zip Archive', extensions: ['zip'] }] },
      )
      if (typeof chosen !== 'string' || !chosen) return
      const preview = await previewSkillImport(chosen)
      dropStaging()
      stagedToken.current = preview.importToken
      setImportPreview(preview)
      setRenameSkillCode(preview.skillCode)
    } catch (error) {
      console.error('[InstalledSkillsSettings] Failed to preview import:', error)
      setImportError(describeSkillError(error, getSkillsMessages().importPreviewFailed))
    } finally {
      setPickingImportSource(false)
    }
  }, [dropStaging])

  const handleRenameImportPreview = useCallback(async () => {
    if (!importPreview) return
    setImportError(null)
    try {
      const preview = await renameSkillImportPreview(importPreview.importToken, renameSkillCode.trim())
      stagedToken.current = preview.importToken
      setImportPreview(preview)
      setRenameSkillCode(preview.skillCode)
    } catch (error) {
      console.error('[InstalledSkillsSettings] Failed to rename import preview:', error)
      setImportError(describeSkillError(error, getSkillsMessages().renamePreviewFailed))
    }
  }, [importPreview, renameSkillCode])

  const handleInstallImport = useCallback(
    async (replaceExisting: boolean) => {
      if (!importPreview) return
      setInstallingImport(true)
      setImportError(null)
      clearMessages()
      try {
        const result = await installSkillImport(importPreview.importToken, replaceExisting)
        // Installed: the staging is gone with it.
        if (stagedToken.current === importPreview.importToken) stagedToken.current = null
        onImportInstalled(result)
        closeImportDialog()
        onSuccess(getSkillsMessages().importedSuccess(result.importedSkill.name))
      } catch (error) {
        console.error('[InstalledSkillsSettings] Failed to install import:', error)
        setImportError(describeSkillError(error, getSkillsMessages().installFailed))
      } finally {
        setInstallingImport(false)
      }
    },
    [clearMessages, closeImportDialog, importPreview, onImportInstalled, onSuccess],
  )

  return {
    importPreview,
    importError,
    showImportDialog,
    pickingImportSource,
    installingImport,
    renameSkillCode,
    setRenameSkillCode,
    openImportDialog,
    closeImportDialog,
    handlePickImportSource,
    handleInstallImport,
    handleRenameImportPreview,
  }
}
