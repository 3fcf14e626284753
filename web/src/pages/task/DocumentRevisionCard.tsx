import { Check, Loader2 } from 'lucide-react'
import { Button } from '../../components/ui/button'
import type { PromptDocumentEdit } from '../../services/prompt-documents'

export type RevisionApplyState = { state: 'idle' } | { state: 'success' } | { state: 'error'; message: string }

export function DocumentRevisionCard({
  edit,
  hasCandidate,
  isRunning,
  applying,
  applyState,
  onApply,
}: {
  edit: PromptDocumentEdit
  hasCandidate: boolean
  isRunning: boolean
  applying: boolean
  applyState: RevisionApplyState
  onApply: () => void
}) {
  const done = applyState.state === 'success'
  return (
    <div className="border-border bg-card mx-6 mt-3 flex flex-col gap-2 rounded-xl border p-4 text-sm" data-testid="revision-card">
      <div className="font-semibold">正在修改 {edit.title}</div>
      <p className="text-muted-foreground">
        这是一个受控文档修改流程。AI 需要给出一份完整的新版本 {edit.fileLabel}，你确认后，系统会先备份旧版本，再自动写回并立即生效。
      </p>
      <div className="bg-muted rounded-lg p-3">
        <div className="text-muted-foreground mb-1 text-xs">你的修改要求</div>
        <div className="whitespace-pre-wrap">{edit.request}</div>
      </div>
      <p>{hasCandidate ? '已识别到 AI 输出的一份完整候选稿。确认满意后，可直接应用。' : '等待 AI 输出完整候选稿。你可以继续在对话中补充修改意见。'}</p>
      {done && <p className="text-emerald-600">已完成备份并更新到设置，新的文档内容已经生效。</p>}
      {applyState.state === 'error' && <p className="text-red-600">{applyState.message}</p>}
      <div className="flex justify-end">
        <Button disabled={isRunning || !hasCandidate || applying} onClick={onApply}>
          {applying ? <Loader2 className="animate-spin" /> : done ? <Check /> : null}
          {done ? '已应用到设置' : '确认并应用修改'}
        </Button>
      </div>
    </div>
  )
}
