import { mergeClassNames } from '../../../components/ui/merge-class-names'
import type { SkillsConsistencyReport } from '../api/types'
import { ToneBadge } from '../../../components/ui/tone-badge'

export function ConsistencyReportPanel({ report }: { report: SkillsConsistencyReport }) {
  const issues = report.issues ?? []
  return (
    <section
      aria-label="Registry 一致性结果"
      className={mergeClassNames(
        'rounded-xl border p-4',
        report.isConsistent ? 'border-emerald-500/40 bg-emerald-500/5' : 'border-amber-500/40 bg-amber-500/5',
      )}
    >
      <div className="flex items-start justify-between gap-4">
        <div>
          <h3 className="text-sm font-semibold">Registry 一致性结果</h3>
          <p className="text-muted-foreground mt-1 text-sm">
            扫描 {report.scannedSkillCount} 个目录，registry 中记录 {report.registrySkillCount} 个技能。
          </p>
        </div>
        <span className="text-sm font-medium">{report.isConsistent ? '状态正常' : `发现 ${issues.length} 个问题`}</span>
      </div>
      {!report.isConsistent && (
        <ul className="mt-3 flex flex-col gap-2">
          {issues.map((issue, index) => (
            <li key={index} className="bg-background/60 rounded-lg border p-3 text-sm">
              <div className="flex flex-wrap items-center gap-2">
                <ToneBadge tone={issue.severity === 'error' ? 'red' : 'amber'}>{issue.severity === 'error' ? '错误' : '警告'}</ToneBadge>
                {issue.skillCode && <span className="lumen-badge">{issue.skillCode}</span>}
                <span>{issue.message}</span>
              </div>
              {issue.path && <p className="text-muted-foreground mt-1 font-mono text-xs break-all">{issue.path}</p>}
            </li>
          ))}
        </ul>
      )}
    </section>
  )
}
