import type { Plan, PlanStep, PlanStepStatus } from './types'

const STEP_STATUSES: readonly PlanStepStatus[] = ['pending', 'in_progress', 'completed', 'failed', 'cancelled']

// A plan as the stream or a stored row gives it: steps without a known
// status count as pending, a plan without a step list has no steps. Null
// when the value is no plan at all.
export function normalizePlan(value: unknown): Plan | null {
  if (!value || typeof value !== 'object' || Array.isArray(value)) return null
  const record = value as Record<string, unknown>
  const steps = Array.isArray(record.steps) ? record.steps : []
  return {
    ...(record as object),
    id: typeof record.id === 'string' ? record.id : String(record.id ?? ''),
    goal: typeof record.goal === 'string' ? record.goal : '',
    steps: steps
      .filter((step): step is Record<string, unknown> => Boolean(step) && typeof step === 'object')
      .map((step) => ({
        ...step,
        id: String(step.id ?? ''),
        description: typeof step.description === 'string' ? step.description : '',
        status: STEP_STATUSES.includes(step.status as PlanStepStatus) ? (step.status as PlanStepStatus) : 'pending',
      })),
  } as Plan
}

export function withAllSteps(plan: Plan, status: PlanStepStatus): Plan {
  return { ...plan, steps: plan.steps.map((step) => ({ ...step, status })) }
}

// The step in progress after `finished` counted tool results of `calls`
// tool calls: floor(finished / max(calls, 2 × steps) × steps), never past
// the last step. The division goes first, as the progress bar has always
// computed it.
export function planProgressIndex(finished: number, calls: number, steps: number): number {
  return Math.min(Math.floor((finished / Math.max(calls, 2 * steps)) * steps), steps - 1)
}

export function withProgress(plan: Plan, index: number): Plan {
  const steps: PlanStep[] = plan.steps.map((step, position) => ({
    ...step,
    status: position < index ? 'completed' : position === index ? 'in_progress' : 'pending',
  }))
  return { ...plan, steps }
}
