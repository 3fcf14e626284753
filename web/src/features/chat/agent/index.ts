// The agent session's public face for pages: the hook, its types, and the
// texts that message rendering needs.
export type * from './types'
export { useAgent } from './useAgent'
export { describeRequestError, describeRunResult, isAgentError, mapAgentError } from './agent-error'
export type { ErrorAction, ErrorDisplay, ErrorTone, RunResultDisplay } from './agent-error'
export { effectiveSubtype, messageFromRow } from './conversation'
export { normalizePlan } from './plan'
export { NOTICE_TYPE, RUN_INTERRUPTED_NOTICE } from './restore'
export { resolveGenTextConfig } from './run-config'
