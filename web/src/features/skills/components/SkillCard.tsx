import type { MouseEvent, ReactNode } from 'react'
import { Button } from '../../../components/ui/button'
import { mergeClassNames } from '../../../components/ui/merge-class-names'
import { ToggleSwitch } from '../../../components/ui/toggle-switch'
import type { InstalledSkill } from '../api/types'
import { CORE_SKILL_CODES } from '../model/installed-skills'
import { privateConfigBadge } from '../model/private-config'
import { remoteBadge } from '../model/remote-version'
import { ToneBadge, type Tone } from '../../../components/ui/tone-badge'
import { useOwnTexts, type OwnTexts } from '../../../i18n/own-texts'

const REQUIREMENT_TEXTS: OwnTexts<{ title: string; body: string }> = {
  'en-US': { title: 'Python requirements could not be installed', body: 'The skill may not work until they are. pip reported:' },
  'zh-CN': { title: 'Python 依赖安装失败', body: '依赖装好之前，此技能可能无法正常工作。pip 的输出：' },
}

function statusBadge(status: string): { text: string; tone: Tone } {
  switch (status) {
    case 'inactive':
      return { text: '已禁用', tone: 'amber' }
    case 'broken':
      return { text: '异常', tone: 'red' }
    case 'missing':
      return { text: '缺失', tone: 'grey' }
    default:
      return { text: '已启用', tone: 'green' }
  }
}

const normalised = (text: string) => text.trim().toLowerCase()

// The footer's buttons act on their own; the card's click opens the details.
function stop(handler: () => void) {
  return (event: MouseEvent) => {
    event.stopPropagation()
    handler()
  }
}

export interface SkillCardProps {
  skill: InstalledSkill
  recentlyImported: boolean
  switchPending: boolean
  upgrading: boolean
  configPending: boolean
  uninstalling: boolean
  onOpenDetails: () => void
  onToggle: (on: boolean) => void
  onUse: () => void
  onUninstall: () => void
  onManagePrivateConfig: () => void
  onRemoteAction: () => void
  // pip's error output when the skill's requirements.txt failed to install.
  requirementFailure?: string | null
}

export function SkillCard({
  skill,
  recentlyImported,
  switchPending,
  upgrading,
  configPending,
  uninstalling,
  onOpenDetails,
  onToggle,
  onUse,
  onUninstall,
  onManagePrivateConfig,
  onRemoteAction,
  requirementFailure = null,
}: SkillCardProps) {
  const requirementTexts = useOwnTexts(REQUIREMENT_TEXTS)
  const core = CORE_SKILL_CODES.includes(skill.code)
  const status = statusBadge(skill.status)
  const remote = remoteBadge(skill)
  const config = skill.privateConfig
  const configBadge = privateConfigBadge(config)
  const configRequired = Boolean(config?.required)
  const tags = skill.tags ?? []
  const cannotSwitch = skill.status === 'broken' || skill.status === 'missing'
  const remoteDisabled =
    upgrading || switchPending || uninstalling || (skill.remoteVersionStatus !== 'check_failed' && !skill.remotePackageUrl)

  const badges: ReactNode[] = []
  if (!core) {
    badges.push(
      <ToneBadge key="status" tone={status.tone}>
        {status.text}
      </ToneBadge>,
    )
    for (const tag of tags) {
      badges.push(
        <span key={`tag-${tag}`} className="lumen-badge-primary">
          {tag}
        </span>,
      )
    }
  }
  if (skill.category) {
    badges.push(
      <span key="category" className="lumen-badge">
        {skill.category}
      </span>,
    )
  }
  badges.push(
    <ToneBadge key="remote" tone={remote.tone}>
      {remote.text}
    </ToneBadge>,
  )
  if (recentlyImported) {
    badges.push(
      <ToneBadge key="recent" tone="green">
        刚导入
      </ToneBadge>,
    )
  }
  if (configRequired) {
    badges.push(
      <ToneBadge key="config" tone={configBadge.tone}>
        {configBadge.text}
      </ToneBadge>,
    )
  }

  return (
    <article
      className={mergeClassNames(
        'lumen-card lumen-card-hover flex cursor-pointer flex-col gap-3',
        recentlyImported && 'border-emerald-500/60 bg-emerald-500/5',
      )}
      data-skill-code={skill.code}
      aria-label={skill.name}
      onClick={onOpenDetails}
    >
      <header className="flex items-start justify-between gap-3">
        <div className="min-w-0">
          <h3 className="truncate text-sm font-semibold">{skill.name}</h3>
          {normalised(skill.name) !== normalised(skill.code) && (
            <p className="text-muted-foreground truncate text-xs">{skill.code}</p>
          )}
        </div>
        <span className="lumen-badge shrink-0">v{skill.version}</span>
      </header>
      <div className="flex flex-wrap gap-1.5">{badges}</div>
      <p className="text-muted-foreground line-clamp-3 text-sm">{skill.description || '暂无描述'}</p>
      {configRequired && (
        <div className="lumen-section-muted flex flex-col gap-1 !p-3 text-xs">
          <div className="flex items-center gap-2">
            <span className="font-medium">本地私有配置</span>
            <ToneBadge tone={configBadge.tone}>{configBadge.text}</ToneBadge>
          </div>
          <p className="text-muted-foreground">{config?.summary || '这些信息仅保存在本机，不会发送给 AI。'}</p>
        </div>
      )}
      {requirementFailure && (
        <div role="alert" className="flex flex-col gap-1 rounded-lg border border-red-500/30 bg-red-500/5 p-3 text-xs" data-testid="requirement-failure">
          <span className="font-medium text-red-700 dark:text-red-300">{requirementTexts.title}</span>
          <span className="text-muted-foreground">{requirementTexts.body}</span>
          <pre className="max-h-24 overflow-auto font-mono break-words whitespace-pre-wrap">{requirementFailure}</pre>
        </div>
      )}
      <footer className="mt-auto flex items-center gap-2">
        {remote.action && (
          <Button size="sm" variant="outline" disabled={remoteDisabled} onClick={stop(onRemoteAction)}>
            {upgrading ? '处理中…' : remote.action}
          </Button>
        )}
        {configBadge.action && (
          <Button size="sm" variant="outline" disabled={configPending} onClick={stop(onManagePrivateConfig)}>
            {configPending ? '处理中…' : configBadge.action}
          </Button>
        )}
        <Button
          size="sm"
          variant="secondary"
          disabled={configPending || (configRequired && config?.status !== 'ready')}
          onClick={stop(onUse)}
        >
          使用
        </Button>
        {!skill.isPinned && (
          <Button size="sm" variant="ghost" disabled={switchPending || configPending || uninstalling} onClick={stop(onUninstall)}>
            {uninstalling ? '卸载中…' : '卸载'}
          </Button>
        )}
        <div className="ml-auto">
          <ToggleSwitch
            checked={skill.status === 'active'}
            onChange={onToggle}
            ariaLabel={`${skill.name} 启用开关`}
            disabled={switchPending || upgrading || uninstalling || cannotSwitch}
          />
        </div>
      </footer>
    </article>
  )
}
