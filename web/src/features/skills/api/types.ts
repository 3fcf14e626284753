// Records of the native skills commands, with the fields this interface reads.

export type SkillStatus = 'active' | 'inactive' | 'broken' | 'missing' | (string & {})

export type PrivateConfigStatus = 'not_required' | 'ready' | 'missing' | 'invalid' | (string & {})

export interface SkillPrivateConfigState {
  required: boolean
  status: PrivateConfigStatus
  summary?: string | null
}

export interface SkillRegistryEntry {
  id: string
  code: string
  name: string
  description?: string | null
  version: string
  status: SkillStatus
  sourceType: string
  isBaseSkill: boolean
  isPinned: boolean
  category?: string | null
  tags?: string[] | null
  installPath: string
  privateConfig?: SkillPrivateConfigState | null
}

export type RemoteVersionStatus = 'checking' | 'latest' | 'upgradable' | 'incompatible' | 'not_found' | 'check_failed'

export interface InstalledSkill extends SkillRegistryEntry {
  remoteVersionStatus: RemoteVersionStatus
  remoteVersion: string | null
  remoteMinClientVersion: string | null
  remotePackageUrl: string | null
}

export interface SkillsConsistencyIssue {
  severity: string
  skillCode?: string | null
  message: string
  path?: string | null
}

export interface SkillsConsistencyReport {
  checkedAt: string
  isConsistent: boolean
  canRepair: boolean
  scannedSkillCount: number
  registrySkillCount: number
  issues: SkillsConsistencyIssue[]
}

export interface SkillsRepairResult {
  repairedAt: string
  issuesBeforeRepair: SkillsConsistencyIssue[]
  skills: SkillRegistryEntry[]
}

export interface ValidationFinding {
  severity: string
  code: string
  file?: string | null
  line?: number | null
  message: string
  evidence?: string | null
}

export interface ImportConflict {
  message: string
  installedName: string
  status: string
  canReplace: boolean
}

export interface ImportPreview {
  importToken: string
  sourcePath: string
  sourceKind: 'directory' | 'zip' | (string & {})
  skillCode: string
  skillName: string
  score: number
  level: string
  summary: string
  canInstall: boolean
  conflict?: ImportConflict | null
  completenessIssues: ValidationFinding[]
  securityFindings: ValidationFinding[]
}

export interface SkillInstallResult {
  importedSkill: SkillRegistryEntry
  skills: SkillRegistryEntry[]
}

export interface SkillPrivateConfigInitResult {
  initializedFiles: string[]
  privateConfig: SkillPrivateConfigState
}

export interface SkillPrivateConfigFormField {
  path: string
  label: string
  value: string
  example?: string | null
}

export interface SkillPrivateConfigFormFile {
  file: string
  label: string
  description?: string | null
  fields: SkillPrivateConfigFormField[]
}

export interface SkillPrivateConfigForm {
  skillCode: string
  title?: string | null
  description?: string | null
  storageDir?: string | null
  selectedFile: string
  files: SkillPrivateConfigFormFile[]
  privateConfig: SkillPrivateConfigState
}

export interface SkillPrivateConfigValue {
  file: string
  path: string
  value: string
}

// One entry of the skill hub, as the account service sends it.
export interface HubSkill {
  id: string | number
  skill_code: string
  name: string
  description?: string | null
  version?: string | null
  tags?: string[] | null
  min_client_version?: string | null
  package_url?: string | null
  meta?: Record<string, unknown> | null
}
