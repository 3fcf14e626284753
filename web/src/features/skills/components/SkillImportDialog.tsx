import { Button } from '../../../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui/dialog'
import type { ImportPreview } from '../api/types'
import type { ImportSourceKind } from '../hooks/useSkillImport'
import { MessageBox } from '../../../components/ui/tone-badge'

export function SkillImportDialog({
  open,
  importPreview,
  importError,
  pickingImportSource,
  installingImport,
  renameSkillCode,
  onRenameSkillCodeChange,
  onClose,
  onPick,
  onRename,
  onInstall,
}: {
  open: boolean
  importPreview: ImportPreview | null
  importError: string | null
  pickingImportSource: boolean
  installingImport: boolean
  renameSkillCode: string
  onRenameSkillCodeChange: (code: string) => void
  onClose: () => void
  onPick: (kind: ImportSourceKind) => void
  onRename: () => void
  onInstall: (replaceExisting: boolean) => void
}) {
  const preview = importPreview
  const conflict = preview?.conflict ?? null
  const busy = pickingImportSource || installingImport
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="max-h-[85vh] overflow-y-auto sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>导入技能</DialogTitle>
          <DialogDescription>只支持本地目录或 ZIP。导入前会调用 skill-validator 做完整性和风险预检。</DialogDescription>
        </DialogHeader>
        <div className="flex flex-wrap items-center gap-2">
          <Button variant="outline" disabled={busy} onClick={() => onPick('directory')}>
            选择目录
          </Button>
          <Button variant="outline" disabled={busy} onClick={() => onPick('zip')}>
            选择 ZIP
          </Button>
          {pickingImportSource && <span className="text-muted-foreground text-sm">正在读取导入源…</span>}
        </div>
        {importError && <MessageBox tone="error">{importError}</MessageBox>}
        {preview && (
          <section className="lumen-section-muted flex flex-col gap-2 !p-4 text-sm" aria-label="导入预检">
            <div className="flex items-start justify-between gap-3">
              <div className="min-w-0">
                <p className="font-medium">{preview.skillName}</p>
                <p className="text-muted-foreground text-xs">
                  {preview.skillCode} · {preview.sourceKind}
                </p>
              </div>
              <div className="shrink-0 text-right text-xs">
                <p>风险分: {preview.score}</p>
                <p>风险等级: {preview.level}</p>
              </div>
            </div>
            <p>{preview.summary}</p>
            <p className="text-muted-foreground font-mono text-xs break-all">来源: {preview.sourcePath}</p>
          </section>
        )}
        {conflict && (
          <section className="flex flex-col gap-2 rounded-lg border border-amber-500/40 bg-amber-500/5 p-4 text-sm">
            <p>{conflict.message}</p>
            <p className="text-muted-foreground text-xs">
              已存在技能: {conflict.installedName} · 状态: {conflict.status}
            </p>
            {conflict.canReplace && (
              <div className="flex gap-2">
                <input
                  className="border-input bg-background h-9 min-w-0 flex-1 rounded-md border px-3"
                  placeholder="输入新的 skill code"
                  aria-label="新的 skill code"
                  value={renameSkillCode}
                  onChange={(event) => onRenameSkillCodeChange(event.target.value)}
                />
                <Button variant="outline" disabled={!renameSkillCode.trim() || installingImport} onClick={onRename}>
                  改名后重检
                </Button>
              </div>
            )}
          </section>
        )}
        {preview && preview.completenessIssues?.length > 0 && (
          <section className="flex flex-col gap-2">
            <h3 className="text-sm font-semibold">完整性问题</h3>
            {preview.completenessIssues.map((issue, index) => (
              <div key={index} className="rounded-lg border p-3 text-sm">
                <p>{issue.message}</p>
                {issue.file && (
                  <p className="text-muted-foreground font-mono text-xs">
                    {issue.file}
                    {issue.line != null ? `:${issue.line}` : ''}
                  </p>
                )}
              </div>
            ))}
          </section>
        )}
        {preview && preview.securityFindings?.length > 0 && (
          <section className="flex flex-col gap-2">
            <h3 className="text-sm font-semibold">安全发现</h3>
            {preview.securityFindings.map((finding, index) => (
              <div key={index} className="rounded-lg border p-3 text-sm">
                <p>
                  [{finding.severity}] {finding.message}
                </p>
                {finding.evidence && <p className="text-muted-foreground line-clamp-2 font-mono text-xs">{finding.evidence}</p>}
              </div>
            ))}
          </section>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            取消
          </Button>
          {conflict?.canReplace && (
            <Button variant="destructive" disabled={!preview?.canInstall || installingImport} onClick={() => onInstall(true)}>
              替换安装
            </Button>
          )}
          <Button disabled={!preview?.canInstall || Boolean(conflict) || installingImport} onClick={() => onInstall(false)}>
            {installingImport ? '安装中…' : '安装'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
