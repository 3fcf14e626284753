import type { InstalledSkill } from '../api/types'
import { skillFolderName } from '../hooks/useRequirementFailures'
import { SkillCard, type SkillCardProps } from './SkillCard'

type CardHandlers = Omit<
  SkillCardProps,
  'skill' | 'recentlyImported' | 'switchPending' | 'upgrading' | 'configPending' | 'uninstalling' | 'requirementFailure'
>

export function SkillList({
  loading,
  skills,
  recentlyImportedSkillCode,
  pendingSkillCode,
  syncingSkillCode,
  pendingConfigSkillCode,
  uninstallingSkillCode,
  handlersFor,
  requirementFailures = {},
}: {
  requirementFailures?: Record<string, string>
  loading: boolean
  skills: InstalledSkill[]
  recentlyImportedSkillCode: string | null
  pendingSkillCode: string | null
  syncingSkillCode: string | null
  pendingConfigSkillCode: string | null
  uninstallingSkillCode: string | null
  handlersFor: (skill: InstalledSkill) => CardHandlers
}) {
  if (loading) return <p className="lumen-empty">正在加载注册表…</p>
  if (skills.length === 0) return <p className="lumen-empty">暂无结果</p>
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-2 xl:grid-cols-3">
      {skills.map((skill) => (
        <SkillCard
          key={skill.id}
          skill={skill}
          recentlyImported={skill.code === recentlyImportedSkillCode}
          switchPending={skill.code === pendingSkillCode}
          upgrading={skill.code === syncingSkillCode}
          configPending={skill.code === pendingConfigSkillCode}
          uninstalling={skill.code === uninstallingSkillCode}
          requirementFailure={requirementFailures[skillFolderName(skill.installPath, skill.code)] ?? null}
          {...handlersFor(skill)}
        />
      ))}
    </div>
  )
}
