import { detectLanguage, fillPlaceholders, isLanguageCode, TRANSLATIONS } from '../../../i18n/translate'
import { getSettings } from '../../../services/settings/store'

export interface SkillsMessages {
  installedSuccess: (name: string) => string
  importedSuccess: (name: string) => string
  repoLoadFailed: string
  packageUrlMissing: (name: string) => string
  installFailed: string
  importPreviewFailed: string
  renamePreviewFailed: string
  invalidPackageStructure: string
}

// The skills messages in the stored language, or the browser's language when
// none is stored; usable outside React (error texts are built in handlers).
export function getSkillsMessages(): SkillsMessages {
  const stored = getSettings().language
  const language = isLanguageCode(stored) ? stored : detectLanguage(typeof navigator === 'undefined' ? undefined : navigator)
  const texts = TRANSLATIONS[language].settings
  return {
    installedSuccess: (name) => fillPlaceholders(texts.skillsInstalledSuccess, { name }),
    importedSuccess: (name) => fillPlaceholders(texts.skillsImportedSuccess, { name }),
    repoLoadFailed: texts.skillsRepoLoadFailed,
    packageUrlMissing: (name) => fillPlaceholders(texts.skillsPackageUrlMissing, { name }),
    installFailed: texts.skillsInstallFailed,
    importPreviewFailed: texts.skillsImportPreviewFailed,
    renamePreviewFailed: texts.skillsRenamePreviewFailed,
    invalidPackageStructure: texts.skillsInvalidPackageStructure,
  }
}
