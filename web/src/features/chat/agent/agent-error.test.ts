import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import { zhCN } from '../../../i18n/zh-CN'
import { enUS } from '../../../i18n/en-US'
import { resetPage } from '../../../test/native'
import { createDefaultSettings } from '../../../services/settings/model'
import { saveSettings } from '../../../services/settings/store'
import { describeHttpFailure, describeRequestError, describeRunResult, mapAgentError, statusCodeOf } from './agent-error'

beforeEach(() => {
  saveSettings(createDefaultSettings())
})

afterEach(async () => {
  await resetPage()
})

const zh = zhCN.common.errors
const agentError = (code: string, retryable = false, category = 'provider', userMessageKey = 'somethingElse') => ({
  code,
  category,
  retryable,
  userMessageKey,
})

describe('mapAgentError with an AgentError', () => {
  it.each([
    ['CONFIG_MODEL_NOT_CONFIGURED', agentError('CONFIG_MODEL_NOT_CONFIGURED'), zh.modelNotConfigured, 'warning', 'model'],
    ['CONFIG_PROVIDER_NOT_INSTALLED', agentError('CONFIG_PROVIDER_NOT_INSTALLED'), zh.providerNotInstalled, 'warning', 'model'],
    ['AUTH_INVALID_CREDENTIALS', agentError('AUTH_INVALID_CREDENTIALS'), zh.apiKeyError, 'warning', 'apiKey'],
    ['SESSION_PLAN_NOT_FOUND', agentError('SESSION_PLAN_NOT_FOUND'), zh.sessionPlanNotFound, 'error', undefined],
    ['PROVIDER_PROCESS_EXITED', agentError('PROVIDER_PROCESS_EXITED'), zh.agentProcessError, 'warning', 'apiKey'],
    ['NETWORK_TIMEOUT', agentError('NETWORK_TIMEOUT'), zh.providerNoResponse, 'error', undefined],
    ['PROVIDER_MODEL_ROUTING_TRANSIENT', agentError('PROVIDER_MODEL_ROUTING_TRANSIENT', true), zh.providerNoResponse, 'error', undefined],
    ['another retryable code', agentError('X_UNKNOWN', true), zh.temporaryUnavailable, 'error', undefined],
    ['another code of the configuration category', agentError('X_UNKNOWN', false, 'configuration'), zh.internalErrorNoLogPath, 'warning', undefined],
    ['another code of the auth category', agentError('X_UNKNOWN', false, 'auth'), zh.internalErrorNoLogPath, 'warning', undefined],
    ['another code', agentError('X_UNKNOWN'), zh.internalErrorNoLogPath, 'error', undefined],
    // The key's own text goes first; tone and action stay with the code.
    ['a known key on another code', agentError('NETWORK_TIMEOUT', false, 'provider', 'apiKeyError'), zh.apiKeyError, 'error', undefined],
    ['the internalError key', agentError('AUTH_INVALID_CREDENTIALS', false, 'auth', 'internalError'), zh.internalErrorNoLogPath, 'warning', 'apiKey'],
  ])('%s', (_case, error, text, tone, action) => {
    expect(mapAgentError(error, 'raw text')).toEqual({ text, tone, ...(action ? { action } : {}) })
  })

  it('takes a value whose retryable is a text through the text rules', () => {
    const notAnError = { code: 'AUTH_INVALID_CREDENTIALS', category: 'auth', retryable: 'false', userMessageKey: 'apiKeyError' }
    expect(mapAgentError(notAnError, 'HTTP 404 session gone')).toEqual({ text: zh.sessionPlanNotFound, tone: 'error' })
  })
})

describe('mapAgentError with an error text', () => {
  it.each([
    ['the model marker', '__MODEL_NOT_CONFIGURED__', zh.modelNotConfigured, 'warning', 'model'],
    ['the Claude Code marker', '__CLAUDE_CODE_NOT_FOUND__', zh.claudeCodeNotFound, 'warning', 'model'],
    ['the key marker', '__API_KEY_ERROR__', zh.apiKeyError, 'warning', 'apiKey'],
    ['the process marker inside a text', 'failed: __AGENT_PROCESS_ERROR__ exit 1', zh.agentProcessError, 'warning', 'apiKey'],
    ['the internal marker with a log path', '__INTERNAL_ERROR__|/home/a/.lumendesk/logs/app.log', '服务内部错误，详情请查看日志文件：/home/a/.lumendesk/logs/app.log', 'error', undefined],
    ['the internal marker, path between bars', '__INTERNAL_ERROR__|/tmp/x.log|more', '服务内部错误，详情请查看日志文件：/tmp/x.log', 'error', undefined],
    ['a marker counts only when it is the whole text', '__MODEL_NOT_CONFIGURED__ ', '__MODEL_NOT_CONFIGURED__ ', 'error', undefined],
    ['api key words', 'Invalid API Key provided', zh.apiKeyError, 'warning', 'apiKey'],
    ['the login hint', 'Please run /login to continue', zh.apiKeyError, 'warning', 'apiKey'],
    ['key words go before the status codes', 'HTTP 503 authentication failed', zh.apiKeyError, 'warning', 'apiKey'],
    ['key refused: HTTP 401 with its status text', 'HTTP 401 Unauthorized', zh.apiKeyError, 'warning', 'apiKey'],
    ['key refused: API error 403', 'API Error: 403 forbidden', zh.apiKeyError, 'warning', 'apiKey'],
    ['a 404 naming a plan', 'HTTP 404 Plan plan_1 not found', zh.sessionPlanNotFound, 'error', undefined],
    ['a 404 naming neither plan nor session counts as any other status', 'HTTP 404 Not Found', zh.temporaryUnavailable, 'error', undefined],
    ['a busy status: 429', 'server error: 429', zh.temporaryUnavailable, 'error', undefined],
    ['a busy status: 502 without a blank', 'HTTP502', zh.temporaryUnavailable, 'error', undefined],
    ['busy words: overloaded', 'Overloaded, try later', zh.temporaryUnavailable, 'error', undefined],
    ['busy words: provider … unavailable', 'the provider is currently unavailable', zh.temporaryUnavailable, 'error', undefined],
    ['busy words: no account left', '暂无可用账号', zh.temporaryUnavailable, 'error', undefined],
    ['busy words: a JSON error body', 'got {"type":"error","error":{}}', zh.temporaryUnavailable, 'error', undefined],
    ['any other server error: api error without a code', 'API Error: socket hang up', zh.temporaryUnavailable, 'error', undefined],
    ['any other server error: an unlisted HTTP status', 'HTTP 418 teapot', zh.temporaryUnavailable, 'error', undefined],
    ['anything else as it is', 'Disk full', 'Disk full', 'error', undefined],
    ['an empty text', '', zh.internalErrorNoLogPath, 'error', undefined],
  ])('%s', (_case, text, expected, tone, action) => {
    expect(mapAgentError(text)).toEqual({ text: expected, tone, ...(action ? { action } : {}) })
  })

  it('uses the message when no error is given, and the English table for English', () => {
    expect(mapAgentError(undefined, 'HTTP 401')).toMatchObject({ text: zh.apiKeyError })
    saveSettings({ ...createDefaultSettings(), language: 'en-US' })
    expect(mapAgentError('HTTP 401').text).toBe(enUS.common.errors.apiKeyError)
  })

  it.each([
    ['api error: 401 x', 401],
    ['HTTP  500', 500],
    ['Server Error:502', 502],
    ['https://host/500', null],
    ['no code 123', null],
  ])('status code of %j is %j', (text, code) => {
    expect(statusCodeOf(text)).toBe(code)
  })
})

describe('other texts', () => {
  it.each([
    ['Load failed', zh.connectionFailedFinal],
    ['Failed to fetch', zh.connectionFailedFinal],
    ['NetworkError when attempting to fetch resource.', zh.connectionFailedFinal],
    ['blocked by CORS policy', zh.corsError],
    ['Request Timeout', zh.timeout],
    ['connect ECONNREFUSED 127.0.0.1:2620', zh.serverNotRunning],
    ['HTTP 401', zh.apiKeyError],
    ['Something odd', 'Something odd'],
  ])('a failed request %j reads %j', (message, text) => {
    expect(describeRequestError(new Error(message))).toBe(text)
  })

  it.each([
    ['success', zh.agentCompleted, 'success'],
    ['error_max_turns', zh.agentInterruptedNeedsContinue, 'warning'],
    ['error_during_execution', '本次执行未完整结束（error_during_execution），请重试或发送“继续”让 AI 接着执行。', 'error'],
    [undefined, zh.agentStoppedUnexpectedly, 'error'],
  ])('run result %j', (subtype, text, tone) => {
    expect(describeRunResult(subtype)).toEqual({ text, tone })
  })

  const json = (status: number, statusText: string, body: unknown) =>
    new Response(JSON.stringify(body), { status, statusText, headers: { 'Content-Type': 'application/json; charset=utf-8' } })
  it.each([
    ['its message', json(500, 'Internal Server Error', { message: 'boom', error: 'other' }), 'HTTP 500 Internal Server Error boom'],
    ['its error text', json(400, '', { error: 'prompt is required' }), 'HTTP 400 prompt is required'],
    ['the message inside its error', json(401, 'Unauthorized', { error: { message: 'bad key' } }), 'HTTP 401 Unauthorized bad key'],
    ['the type inside its error', json(529, '', { error: { type: 'overloaded_error' } }), 'HTTP 529 overloaded_error'],
    ['the whole object', json(503, '', { success: false }), 'HTTP 503 {"success":false}'],
    ['a plain text reply, trimmed', new Response('  gateway down \n', { status: 502, statusText: ' Bad Gateway ' }), 'HTTP 502 Bad Gateway gateway down'],
    ['an empty reply', new Response('', { status: 404 }), 'HTTP 404'],
  ])('a refused request with %s', async (_case, reply, text) => {
    expect(await describeHttpFailure(reply)).toBe(text)
  })
})
