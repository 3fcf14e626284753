import { Button } from '../../../components/ui/button'
import { CodeSpans } from '../../../components/ui/code-spans'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui/dialog'
import type { InstalledSkill } from '../api/types'

export function UninstallSkillDialog({
  skill,
  uninstalling,
  onCancel,
  onConfirm,
}: {
  skill: InstalledSkill | null
  uninstalling: boolean
  onCancel: () => void
  onConfirm: () => void
}) {
  return (
    <Dialog
      open={skill !== null}
      onOpenChange={(open) => {
        if (!open && !uninstalling) onCancel()
      }}
    >
      <DialogContent showCloseButton={!uninstalling}>
        <DialogHeader>
          <DialogTitle>确认卸载技能</DialogTitle>
          <DialogDescription>
            <CodeSpans text="该操作会删除技能目录、`.skilldata/` 用户数据并更新 registry，后续只能从 Skill 仓库重新安装。" />
          </DialogDescription>
        </DialogHeader>
        {skill && (
          <div className="lumen-section-muted text-sm">
            <p className="font-medium">{skill.name}</p>
            <p className="text-muted-foreground mt-1">{skill.code}</p>
            <p className="text-muted-foreground mt-1 font-mono text-xs break-all">{skill.installPath}</p>
          </div>
        )}
        {skill?.isBaseSkill && (
          <p className="rounded-lg border border-amber-500/40 bg-amber-500/5 px-3 py-2 text-sm text-amber-700 dark:text-amber-300">
            这是基础 Skill，卸载后相关能力会缺失，但仍可稍后从仓库重装。
          </p>
        )}
        <DialogFooter>
          <Button variant="outline" disabled={uninstalling} onClick={onCancel}>
            取消
          </Button>
          <Button variant="destructive" disabled={uninstalling} onClick={onConfirm}>
            {uninstalling ? '卸载中…' : '确认卸载'}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
