import type { InstalledSkill } from '../api/types'

export const CORE_SKILL_CODES: readonly string[] = ['skill-creator', 'skill-validator']

export const needsPrivateConfig = (skill: Pick<InstalledSkill, 'privateConfig'>) =>
  skill.privateConfig?.status === 'missing' || skill.privateConfig?.status === 'invalid'

export interface SkillFilters {
  searchQuery: string
  showInactive: boolean
  showConfigIssuesOnly: boolean
  recentlyImportedSkillCode: string | null
}

export function filterSkills(skills: readonly InstalledSkill[], filters: SkillFilters): InstalledSkill[] {
  const query = filters.searchQuery.trim().toLowerCase()
  const kept = skills.filter((skill) => {
    if (!filters.showInactive && skill.status === 'inactive') return false
    if (filters.showConfigIssuesOnly && !needsPrivateConfig(skill)) return false
    if (!query) return true
    return [skill.name, skill.code, skill.description, skill.category, skill.version].some((text) =>
      (text ?? '').toLowerCase().includes(query),
    )
  })
  const recent = filters.recentlyImportedSkillCode
  const position = recent ? kept.findIndex((skill) => skill.code === recent) : -1
  if (position > 0) kept.unshift(...kept.splice(position, 1))
  return kept
}

export function buildUseSkillPrompt(skill: Pick<InstalledSkill, 'name' | 'code' | 'description' | 'category' | 'version'>): string {
  return [
    `请使用技能「${skill.name}」协助我完成任务。`,
    '',
    '当前技能信息：',
    `- 名称：${skill.name}`,
    `- Code：${skill.code}`,
    `- 描述：${skill.description || '暂无描述'}`,
    `- 分类：${skill.category || '未分类'}`,
    `- 版本：${skill.version}`,
    '',
    '我的具体需求如下：',
  ].join('\n')
}

export const SKILL_CREATOR_DRAFT = '使用 skill-creator 帮我创建技能，要求如下：'

export interface SkillTaskNavigationState {
  draftPrompt: string
  sessionId: string
  taskIndex: number
  refreshSkillsRegistryOnComplete?: boolean
  newSkillSourceType?: string
}
