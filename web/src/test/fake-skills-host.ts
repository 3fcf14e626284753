// The native skills commands and the file dialog, for tests: an in-memory
// registry answering with the records and error texts of the host. It plugs
// into a FakeBridge through its overrides.
import type { FakeBridge } from './fake-bridge'
import type {
  ImportPreview,
  SkillPrivateConfigForm,
  SkillPrivateConfigState,
  SkillRegistryEntry,
  SkillsConsistencyReport,
} from '../features/skills/api/types'

export interface FakeImportSource {
  skillCode: string
  skillName: string
  version?: string
  score?: number
  level?: string
  summary?: string
  canInstall?: boolean
  securityFindings?: ImportPreview['securityFindings']
  completenessIssues?: ImportPreview['completenessIssues']
}

export interface FakePrivateConfig {
  files: { file: string; label: string; description?: string; fields: { path: string; label: string; example?: string }[] }[]
  values: Record<string, string>
  initialised: boolean
}

export interface FakeSkillsHost {
  skills: SkillRegistryEntry[]
  // What the next file dialogs answer, in order (null: cancelled).
  dialogAnswers: (string | null)[]
  dialogCalls: Record<string, unknown>[]
  // Import sources by path.
  sources: Map<string, FakeImportSource>
  // Remote packages by address.
  packages: Map<string, FakeImportSource>
  privateConfigs: Map<string, FakePrivateConfig>
  consistency: SkillsConsistencyReport | null
  // While set, remote installs wait for it.
  remoteGate: Promise<void> | null
  failNext: Map<string, string>
}

export function registryEntry(code: string, fields: Partial<SkillRegistryEntry> = {}): SkillRegistryEntry {
  return {
    id: `skill-${code}`,
    code,
    name: code,
    description: '',
    version: '1.0.0',
    status: 'active',
    sourceType: 'builtin',
    isBaseSkill: false,
    isPinned: false,
    category: null,
    tags: [],
    installPath: `/home/tester/.lumendesk/skills/${code}`,
    privateConfig: { required: false, status: 'not_required' },
    ...fields,
  }
}

function configState(config: FakePrivateConfig | undefined): SkillPrivateConfigState {
  if (!config) return { required: false, status: 'not_required' }
  if (!config.initialised) return { required: true, status: 'missing', summary: '尚未创建本地配置文件' }
  const empty = config.files.flatMap((file) => file.fields.filter((field) => !config.values[`${file.file}:${field.path}`]))
  return empty.length ? { required: true, status: 'invalid', summary: `${empty.length} 个字段待填写` } : { required: true, status: 'ready' }
}

export function installFakeSkillsHost(bridge: FakeBridge, initial: SkillRegistryEntry[] = []): FakeSkillsHost {
  const host: FakeSkillsHost = {
    skills: [...initial],
    dialogAnswers: [],
    dialogCalls: [],
    sources: new Map(),
    packages: new Map(),
    privateConfigs: new Map(),
    consistency: null,
    remoteGate: null,
    failNext: new Map(),
  }
  const previews = new Map<string, { source: FakeImportSource; kind: string; path: string }>()
  let tokens = 0

  const find = (code: unknown) => {
    const skill = host.skills.find((candidate) => candidate.code === code)
    if (!skill) throw `Skill not found: ${String(code)}`
    return skill
  }
  const withConfig = (skill: SkillRegistryEntry): SkillRegistryEntry => ({ ...skill, privateConfig: configState(host.privateConfigs.get(skill.code)) })
  const listed = () => host.skills.map(withConfig)

  const preview = (token: string): ImportPreview => {
    const { source, kind, path } = previews.get(token)!
    const existing = host.skills.find((skill) => skill.code === source.skillCode)
    return {
      importToken: token,
      sourcePath: path,
      sourceKind: kind,
      skillCode: source.skillCode,
      skillName: source.skillName,
      score: source.score ?? 10,
      level: source.level ?? 'low',
      summary: source.summary ?? '未发现高风险内容。',
      canInstall: source.canInstall ?? true,
      conflict: existing
        ? { message: `已存在 code 为 ${source.skillCode} 的技能`, installedName: existing.name, status: existing.status, canReplace: !existing.isPinned }
        : null,
      completenessIssues: source.completenessIssues ?? [],
      securityFindings: source.securityFindings ?? [],
    }
  }

  const install = (source: FakeImportSource, replace: boolean, sourceType: string) => {
    const existing = host.skills.findIndex((skill) => skill.code === source.skillCode)
    if (existing >= 0 && !replace && sourceType === 'imported') throw `Skill ${source.skillCode} is already installed`
    const skill = registryEntry(source.skillCode, { name: source.skillName, version: source.version ?? '1.0.0', sourceType })
    if (existing >= 0) host.skills[existing] = { ...skill, id: host.skills[existing].id }
    else host.skills.push(skill)
    return { importedSkill: withConfig(skill), skills: listed() }
  }

  const failing = (command: string) => {
    const text = host.failNext.get(command)
    if (text === undefined) return
    host.failNext.delete(command)
    throw text
  }

  const handlers: Record<string, (args: Record<string, unknown>) => unknown> = {
    list_installed_skills: () => listed(),
    set_installed_skill_status: ({ skillCode, nextStatus }) => {
      failing('set_installed_skill_status')
      const skill = find(skillCode)
      skill.status = String(nextStatus)
      return withConfig(skill)
    },
    refresh_installed_skills_registry: () => listed(),
    inspect_installed_skills_consistency: () =>
      host.consistency ?? {
        checkedAt: '2026-12-15T00:00:00Z',
        isConsistent: true,
        canRepair: true,
        scannedSkillCount: host.skills.length,
        registrySkillCount: host.skills.length,
        issues: [],
      },
    repair_installed_skills_registry: () => {
      failing('repair_installed_skills_registry')
      const issues = host.consistency?.issues ?? []
      host.consistency = null
      return { repairedAt: '2026-12-15T00:01:00Z', issuesBeforeRepair: issues, skills: listed() }
    },
    uninstall_installed_skill: ({ skillCode }) => {
      failing('uninstall_installed_skill')
      const skill = find(skillCode)
      if (skill.isPinned) throw `Skill ${skill.code} is pinned and cannot be uninstalled`
      host.skills = host.skills.filter((candidate) => candidate !== skill)
      return listed()
    },
    preview_skill_import: ({ sourcePath }) => {
      const source = host.sources.get(String(sourcePath))
      if (!source) throw `Unable to locate a valid skill root in ${String(sourcePath)}`
      const token = `import-${++tokens}`
      previews.set(token, { source, kind: String(sourcePath).endsWith('.zip') ? 'zip' : 'directory', path: String(sourcePath) })
      return preview(token)
    },
    rename_skill_import_preview: ({ importToken, newSkillCode }) => {
      const staged = previews.get(String(importToken))
      if (!staged) throw 'Import preview not found or expired'
      if (!/^[a-z0-9][a-z0-9-]*$/.test(String(newSkillCode))) throw `Invalid skill code: ${String(newSkillCode)}`
      const token = `import-${++tokens}`
      previews.set(token, { ...staged, source: { ...staged.source, skillCode: String(newSkillCode) } })
      previews.delete(String(importToken))
      return preview(token)
    },
    discard_skill_import_preview: ({ importToken }) => {
      previews.delete(String(importToken))
      return null
    },
    install_skill_import: ({ importToken, replaceExisting }) => {
      const staged = previews.get(String(importToken))
      if (!staged) throw 'Import preview not found or expired'
      previews.delete(String(importToken))
      return install(staged.source, replaceExisting === true, 'imported')
    },
    install_remote_skill: async ({ packageUrl }) => {
      if (host.remoteGate) await host.remoteGate
      failing('install_remote_skill')
      const source = host.packages.get(String(packageUrl))
      if (!source) throw `Failed to download ${String(packageUrl)}: HTTP 404`
      return install(source, true, 'hub')
    },
    get_installed_skill_private_config_status: ({ skillCode }) => configState(host.privateConfigs.get(find(skillCode).code)),
    init_installed_skill_private_config: ({ skillCode }) => {
      const config = host.privateConfigs.get(find(skillCode).code)
      if (!config) return { initializedFiles: [], privateConfig: configState(config) }
      const created = config.initialised ? [] : config.files.map((file) => file.file)
      config.initialised = true
      return { initializedFiles: created, privateConfig: configState(config) }
    },
    get_installed_skill_private_config_form: ({ skillCode }) => formOf(String(skillCode)),
    save_installed_skill_private_config_form: ({ skillCode, values }) => {
      const config = host.privateConfigs.get(find(skillCode).code)
      if (!config) throw `Skill ${String(skillCode)} has no private configuration`
      for (const value of values as { file: string; path: string; value: string }[]) config.values[`${value.file}:${value.path}`] = value.value
      return formOf(String(skillCode))
    },
    'plugin:dialog|open': (args) => {
      host.dialogCalls.push(args)
      return host.dialogAnswers.length ? host.dialogAnswers.shift()! : null
    },
  }

  function formOf(code: string): SkillPrivateConfigForm {
    const config = host.privateConfigs.get(find(code).code)
    if (!config) throw `Skill ${code} has no private configuration`
    return {
      skillCode: code,
      title: `${code} 本地配置`,
      description: '',
      storageDir: `/home/tester/.lumendesk/skills/${code}/.skilldata/private`,
      selectedFile: config.files[0]?.file ?? '',
      files: config.files.map((file) => ({
        ...file,
        fields: file.fields.map((field) => ({ ...field, value: config.values[`${file.file}:${field.path}`] ?? '' })),
      })),
      privateConfig: configState(config),
    }
  }

  for (const [command, handler] of Object.entries(handlers)) bridge.override(command, handler)
  return host
}
