import { TRANSLATIONS } from '../../../i18n/translate'
import type { TranslationTable } from '../../../i18n/en-US'
import { getSettings } from '../../../services/settings/store'
import type { AgentError } from './types'

// What the user reads for a failed run, a failed request or a finished run.
// Raw server texts never reach the user when one of the rules below knows
// them; an unknown text is shown as it is.

export type ErrorTone = 'warning' | 'error'
export type ErrorAction = 'model' | 'apiKey'

export interface ErrorDisplay {
  text: string
  tone: ErrorTone
  action?: ErrorAction
}

type ErrorKey = keyof TranslationTable['common']['errors']

export function isAgentError(value: unknown): value is AgentError {
  if (!value || typeof value !== 'object') return false
  const record = value as Record<string, unknown>
  return (
    typeof record.code === 'string' &&
    typeof record.category === 'string' &&
    typeof record.userMessageKey === 'string' &&
    typeof record.retryable === 'boolean'
  )
}

// A stored error text that is an AgentError's JSON gives that AgentError.
export function parseAgentError(text: string | null | undefined): AgentError | null {
  if (!text) return null
  try {
    const value: unknown = JSON.parse(text)
    return isAgentError(value) ? value : null
  } catch {
    return null
  }
}

function errorTexts(): TranslationTable['common']['errors'] {
  let language = ''
  try {
    language = getSettings().language
  } catch {
    // the default language below
  }
  const table = TRANSLATIONS[(language || 'zh-CN') as keyof typeof TRANSLATIONS] ?? TRANSLATIONS['zh-CN']
  return table.common.errors
}

function textOf(key: ErrorKey): string {
  return errorTexts()[key]
}

const KEYS_USED_AS_GIVEN: Partial<Record<string, ErrorKey>> = {
  modelNotConfigured: 'modelNotConfigured',
  providerNotInstalled: 'providerNotInstalled',
  apiKeyError: 'apiKeyError',
  temporaryUnavailable: 'temporaryUnavailable',
  providerNoResponse: 'providerNoResponse',
  sessionPlanNotFound: 'sessionPlanNotFound',
  agentProcessError: 'agentProcessError',
  internalError: 'internalErrorNoLogPath',
}

function displayOfAgentError(error: AgentError): ErrorDisplay {
  let row: { key: ErrorKey; tone: ErrorTone; action?: ErrorAction }
  switch (error.code) {
    case 'CONFIG_MODEL_NOT_CONFIGURED':
      row = { key: 'modelNotConfigured', tone: 'warning', action: 'model' }
      break
    case 'CONFIG_PROVIDER_NOT_INSTALLED':
      row = { key: 'providerNotInstalled', tone: 'warning', action: 'model' }
      break
    case 'AUTH_INVALID_CREDENTIALS':
      row = { key: 'apiKeyError', tone: 'warning', action: 'apiKey' }
      break
    case 'SESSION_PLAN_NOT_FOUND':
      row = { key: 'sessionPlanNotFound', tone: 'error' }
      break
    case 'PROVIDER_PROCESS_EXITED':
      row = { key: 'agentProcessError', tone: 'warning', action: 'apiKey' }
      break
    case 'NETWORK_TIMEOUT':
    case 'PROVIDER_TEMPORARY_UNAVAILABLE':
    case 'PROVIDER_MODEL_ROUTING_TRANSIENT':
      row = { key: 'providerNoResponse', tone: 'error' }
      break
    default:
      row = error.retryable
        ? { key: 'temporaryUnavailable', tone: 'error' }
        : {
            key: 'internalErrorNoLogPath',
            tone: error.category === 'auth' || error.category === 'configuration' ? 'warning' : 'error',
          }
  }
  const key = KEYS_USED_AS_GIVEN[error.userMessageKey] ?? row.key
  return { text: textOf(key), tone: row.tone, ...(row.action ? { action: row.action } : {}) }
}

// The first run of three digits after "api error", "http" or "server error:".
export function statusCodeOf(text: string): number | null {
  const match = /(?:api error:?\s*|http\s*|server error:\s*)(\d{3})/i.exec(text)
  return match ? Number(match[1]) : null
}

const TEMPORARY_MARKERS = [
  'internal_error',
  'temporarily unavailable',
  'service unavailable',
  'overloaded',
  '暂无可用账号',
  '切换其他提供商分组',
  '{"type":"error"',
]

function displayOfText(text: string): ErrorDisplay {
  const apiKey: ErrorDisplay = { text: textOf('apiKeyError'), tone: 'warning', action: 'apiKey' }
  const temporary: ErrorDisplay = { text: textOf('temporaryUnavailable'), tone: 'error' }
  if (text === '__MODEL_NOT_CONFIGURED__') return { text: textOf('modelNotConfigured'), tone: 'warning', action: 'model' }
  if (text === '__CLAUDE_CODE_NOT_FOUND__') return { text: textOf('claudeCodeNotFound'), tone: 'warning', action: 'model' }
  if (text === '__API_KEY_ERROR__') return apiKey
  if (text.includes('__AGENT_PROCESS_ERROR__')) return { text: textOf('agentProcessError'), tone: 'warning', action: 'apiKey' }
  if (text.startsWith('__INTERNAL_ERROR__|')) {
    const logPath = text.split('|')[1] ?? ''
    return { text: textOf('internalError').replace('{logPath}', () => logPath), tone: 'error' }
  }
  const lower = text.toLowerCase()
  if (
    ['invalid api key', 'api key', 'authentication', 'unauthorized'].some((marker) => lower.includes(marker)) ||
    lower.includes('please run /login')
  ) {
    return apiKey
  }
  const status = statusCodeOf(text)
  if (status === 401 || status === 403) return apiKey
  if (status === 404 && (lower.includes('plan') || lower.includes('session'))) {
    return { text: textOf('sessionPlanNotFound'), tone: 'error' }
  }
  if (status !== null && [408, 429, 500, 502, 503, 504].includes(status)) return temporary
  if (TEMPORARY_MARKERS.some((marker) => lower.includes(marker)) || /provider.*unavailable/s.test(lower)) return temporary
  if (lower.includes('api error:') || /http \d{3}/.test(lower) || /server error:\s*\d{3}/.test(lower)) return temporary
  return { text: text || textOf('internalErrorNoLogPath'), tone: 'error' }
}

// With an AgentError its code decides; otherwise the error text does (the
// `message` when `error` is not a text).
export function mapAgentError(error: unknown, message?: string | null): ErrorDisplay {
  if (isAgentError(error)) return displayOfAgentError(error)
  const text = typeof error === 'string' ? error : (message ?? '')
  return displayOfText(text)
}

function messageOf(error: unknown): string {
  if (error instanceof Error) return error.message
  if (typeof error === 'string') return error
  return String(error)
}

// The text shown for an exception raised while a run's request was sent or
// its stream read.
export function describeRequestError(error: unknown): string {
  const message = messageOf(error)
  if (message === 'Load failed' || message === 'Failed to fetch' || message.includes('NetworkError')) {
    return textOf('connectionFailedFinal')
  }
  if (message.includes('CORS') || message.includes('cross-origin')) return textOf('corsError')
  if (message.includes('timeout') || message.includes('Timeout')) return textOf('timeout')
  if (message.includes('ECONNREFUSED')) return textOf('serverNotRunning')
  return mapAgentError(message).text
}

export interface RunResultDisplay {
  text: string
  tone: 'success' | 'warning' | 'error'
}

export function describeRunResult(subtype: string | null | undefined): RunResultDisplay {
  if (subtype === 'success') return { text: textOf('agentCompleted'), tone: 'success' }
  if (subtype === 'error_max_turns') return { text: textOf('agentInterruptedNeedsContinue'), tone: 'warning' }
  if (subtype) return { text: textOf('agentStoppedWithReason').replace('{reason}', () => subtype), tone: 'error' }
  return { text: textOf('agentStoppedUnexpectedly'), tone: 'error' }
}

function replyMessage(body: unknown): string {
  if (!body || typeof body !== 'object') return body === undefined ? '' : JSON.stringify(body)
  const record = body as Record<string, unknown>
  if (typeof record.message === 'string') return record.message
  if (typeof record.error === 'string') return record.error
  if (record.error && typeof record.error === 'object') {
    const inner = record.error as Record<string, unknown>
    if (typeof inner.message === 'string') return inner.message
    if (typeof inner.type === 'string') return inner.type
  }
  return JSON.stringify(body)
}

// "HTTP <status> <status text> <message>" for a refused first run or plan
// request; the parts that cannot be had are left out.
export async function describeHttpFailure(reply: Response): Promise<string> {
  const parts = [`HTTP ${reply.status}`]
  const statusText = reply.statusText.trim()
  if (statusText) parts.push(statusText)
  let message = ''
  try {
    if ((reply.headers.get('content-type') ?? '').includes('application/json')) message = replyMessage(await reply.json())
    else message = (await reply.text()).trim()
  } catch {
    message = ''
  }
  if (message) parts.push(message)
  return parts.join(' ')
}
