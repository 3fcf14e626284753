import { Check, X } from 'lucide-react'
import { useLanguage } from '../../../../i18n/LanguageProvider'
import { fillPlaceholders } from '../../../../i18n/translate'
import type { Plan } from '../../agent'
import { Button } from '../../../../components/ui/button'
import { mergeClassNames } from '../../../../components/ui/merge-class-names'

export function PlanCard({
  plan,
  isWaitingApproval,
  onApprove,
  onReject,
}: {
  plan: Plan
  isWaitingApproval: boolean
  onApprove?: () => void
  onReject?: () => void
}) {
  const { t } = useLanguage()
  const steps = Array.isArray(plan.steps) ? plan.steps : []
  const status = (index: number) => steps[index].status ?? 'pending'
  const cancelled = steps.some((_, index) => status(index) === 'cancelled')
  const completed = steps.length > 0 && steps.every((_, index) => status(index) === 'completed')
  const frame = !isWaitingApproval && cancelled ? 'border-border opacity-80' : !isWaitingApproval && completed ? 'border-emerald-500/60' : 'border-primary/50'
  const badge = isWaitingApproval ? t.task.pendingApproval : cancelled ? t.task.planCancelled : completed ? t.task.planCompleted : null
  return (
    <div className={mergeClassNames('bg-card flex flex-col gap-3 rounded-xl border p-4', frame)} data-testid="plan-card">
      <div className="flex items-center gap-2">
        <span className="text-sm font-semibold">{t.task.executionPlan}</span>
        {badge && <span className="lumen-badge">{badge}</span>}
      </div>
      <div className="text-sm">
        <span className="text-muted-foreground">{t.task.goal}: </span>
        {plan.goal}
      </div>
      <div className="text-muted-foreground text-xs font-medium">{fillPlaceholders(t.task.stepsCount, { count: steps.length })}</div>
      <ol className="flex flex-col gap-1.5">
        {steps.map((step, index) => {
          const state = status(index)
          return (
            <li key={step.id ?? index} className="flex items-start gap-2 text-sm" data-status={state}>
              <span className="bg-muted mt-0.5 flex size-5 shrink-0 items-center justify-center rounded text-[11px]">
                {state === 'completed' ? (
                  <Check className="size-3 text-emerald-600" />
                ) : state === 'in_progress' ? (
                  <span className="bg-primary size-2 animate-pulse rounded-full" />
                ) : state === 'cancelled' ? (
                  <X className="text-muted-foreground size-3" />
                ) : (
                  index + 1
                )}
              </span>
              <span
                className={mergeClassNames(
                  state === 'completed' && 'text-muted-foreground',
                  state === 'in_progress' && 'font-semibold',
                  state === 'failed' && 'text-red-600',
                  state === 'cancelled' && 'line-through',
                )}
              >
                {step.description}
              </span>
            </li>
          )
        })}
      </ol>
      {plan.notes && (
        <div className="text-sm">
          <span className="text-muted-foreground">{t.task.notes}: </span>
          {plan.notes}
        </div>
      )}
      {isWaitingApproval && onApprove && onReject && (
        <div className="flex justify-end gap-2">
          <Button variant="outline" onClick={onReject}>
            {t.task.cancel}
          </Button>
          <Button onClick={onApprove}>{t.task.startExecution}</Button>
        </div>
      )}
    </div>
  )
}
