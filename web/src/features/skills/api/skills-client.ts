import { invokeNative, NativeCommandError } from '../../../lib/native/bridge'
import type {
  ImportPreview,
  SkillInstallResult,
  SkillPrivateConfigForm,
  SkillPrivateConfigInitResult,
  SkillPrivateConfigState,
  SkillPrivateConfigValue,
  SkillRegistryEntry,
  SkillsConsistencyReport,
  SkillsRepairResult,
} from './types'

// One function per native skills command. A failed command rejects with the
// command's own error text as a plain string (not an Error), which is what
// the pages' error texts tell apart.
async function call<T>(command: string, args?: object): Promise<T> {
  try {
    return await invokeNative<T>(command, args)
  } catch (error) {
    throw error instanceof NativeCommandError ? error.message : error
  }
}

export const listInstalledSkills = () => call<SkillRegistryEntry[]>('list_installed_skills')

export const setInstalledSkillStatus = (skillCode: string, nextStatus: 'active' | 'inactive') =>
  call<SkillRegistryEntry>('set_installed_skill_status', { skillCode, nextStatus })

export const refreshInstalledSkillsRegistry = (defaultSourceTypeForNew?: string) =>
  call<unknown>('refresh_installed_skills_registry', { defaultSourceTypeForNew })

export const inspectInstalledSkillsConsistency = () => call<SkillsConsistencyReport>('inspect_installed_skills_consistency')

export const repairInstalledSkillsRegistry = () => call<SkillsRepairResult>('repair_installed_skills_registry')

export const previewSkillImport = (sourcePath: string) => call<ImportPreview>('preview_skill_import', { sourcePath })

export const installSkillImport = (importToken: string, replaceExisting = false) =>
  call<SkillInstallResult>('install_skill_import', { importToken, replaceExisting })

export const installRemoteSkill = (packageUrl: string, expectedVersion?: string | null) =>
  call<SkillInstallResult>('install_remote_skill', { packageUrl, expectedVersion: expectedVersion ?? null })

export const renameSkillImportPreview = (importToken: string, newSkillCode: string) =>
  call<ImportPreview>('rename_skill_import_preview', { importToken, newSkillCode })

// Drops the staged copy of a preview that will not be installed.
export const discardSkillImportPreview = (importToken: string) => call<null>('discard_skill_import_preview', { importToken })

export const uninstallInstalledSkill = (skillCode: string) => call<SkillRegistryEntry[]>('uninstall_installed_skill', { skillCode })

export const getInstalledSkillPrivateConfigStatus = (skillCode: string) =>
  call<SkillPrivateConfigState>('get_installed_skill_private_config_status', { skillCode })

export const initInstalledSkillPrivateConfig = (skillCode: string) =>
  call<SkillPrivateConfigInitResult>('init_installed_skill_private_config', { skillCode })

export const getInstalledSkillPrivateConfigForm = (skillCode: string) =>
  call<SkillPrivateConfigForm>('get_installed_skill_private_config_form', { skillCode })

export const saveInstalledSkillPrivateConfigForm = (skillCode: string, values: SkillPrivateConfigValue[]) =>
  call<SkillPrivateConfigForm>('save_installed_skill_private_config_form', { skillCode, values })
