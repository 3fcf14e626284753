import { Search } from 'lucide-react'
import { Button } from '../../../components/ui/button'

export function SkillsToolbar({
  searchQuery,
  onSearchQueryChange,
  showInactive,
  onShowInactiveChange,
  showConfigIssuesOnly,
  onShowConfigIssuesOnlyChange,
  filteredCount,
  totalCount,
  pendingSkillCode,
  inspectingConsistency,
  repairingRegistry,
  loading,
  onImport,
  onInspect,
  onRepair,
}: {
  searchQuery: string
  onSearchQueryChange: (text: string) => void
  showInactive: boolean
  onShowInactiveChange: (on: boolean) => void
  showConfigIssuesOnly: boolean
  onShowConfigIssuesOnlyChange: (on: boolean) => void
  filteredCount: number
  totalCount: number
  pendingSkillCode: string | null
  inspectingConsistency: boolean
  repairingRegistry: boolean
  loading: boolean
  onImport: () => void
  onInspect: () => void
  onRepair: () => void
}) {
  const blocked = loading || inspectingConsistency || repairingRegistry
  return (
    <div className="flex flex-col gap-3">
      <div className="lumen-toolbar">
        <label className="lumen-search md:max-w-sm">
          <Search className="text-muted-foreground size-4" aria-hidden />
          <input
            type="search"
            className="min-w-0 flex-1 bg-transparent outline-none"
            placeholder="搜索已安装技能"
            aria-label="搜索已安装技能"
            value={searchQuery}
            onChange={(event) => onSearchQueryChange(event.target.value)}
          />
        </label>
        <div className="flex flex-wrap items-center gap-2">
          <Button variant="outline" size="sm" disabled={blocked} onClick={onImport}>
            导入
          </Button>
          <Button variant="outline" size="sm" disabled={blocked} onClick={onInspect}>
            检查一致性
          </Button>
          <Button variant="outline" size="sm" disabled={blocked} onClick={onRepair}>
            修复 registry
          </Button>
        </div>
      </div>
      <div className="text-muted-foreground flex flex-wrap items-center gap-4 text-sm">
        <label className="flex items-center gap-2">
          <input type="checkbox" checked={showInactive} onChange={(event) => onShowInactiveChange(event.target.checked)} />
          显示已禁用技能
        </label>
        <label className="flex items-center gap-2">
          <input
            type="checkbox"
            checked={showConfigIssuesOnly}
            onChange={(event) => onShowConfigIssuesOnlyChange(event.target.checked)}
          />
          只看待配置 / 配置异常
        </label>
        <span data-testid="skills-count">
          {filteredCount} / {totalCount}
        </span>
        {pendingSkillCode && <span>正在更新 {pendingSkillCode}…</span>}
        {inspectingConsistency && <span>正在检查一致性…</span>}
        {repairingRegistry && <span>正在修复 registry…</span>}
      </div>
    </div>
  )
}
