import { logFrontendEvent } from '../../../services/frontend-debug'
import { localServerUrl } from '../../../services/local-server'
import { platformFetch } from '../../../services/platform-fetch'
import {
  getBootstrapCache,
  getStoredSession,
  saveRemoteBootstrapCache,
  saveRemoteSession,
} from '../../../services/account-session/account-credentials'
import { deviceIdentity } from './device-identity'
import {
  NyOrvaneApiError,
  type ClientBootstrap,
  type NyOrvaneBootstrapCache,
  type NyOrvaneSession,
  type NyOrvaneUser,
  type QuotaReply,
  type RemoteState,
  type TokenReply,
} from '../../../services/account-session/types'

// The interface's only caller of the account service. Every request goes to
// the local API server's proxy under /ny-orvane; replies are the envelope
// {code, message, data}.

export const ACCOUNT_PROXY_PREFIX = '/ny-orvane'
export const REQUEST_TIMEOUT_MS = 15_000
// An access token with less than this left is refreshed rather than checked.
export const REFRESH_MARGIN_MS = 60_000

export const MESSAGES = {
  networkUnknown: '网络连接失败，请检查网络后重试',
  networkFailed: '网络连接失败，请稍后重试',
  timeout: '请求超时，请稍后重试',
  parseFailed: 'ny-orvane 响应解析失败',
  empty: 'ny-orvane 响应为空',
  sessionInvalid: '登录状态已失效',
  requestFailed: 'ny-orvane 请求失败',
} as const

const INVALID_SESSION_CODES = new Set([100400, 100401, 100402])
const NETWORK_FAILURE_TEXTS = new Set(['Load failed', 'Failed to fetch', 'NetworkError when attempting to fetch resource.'])

export interface NyOrvaneRequestInit {
  method?: string
  headers?: Record<string, string>
  body?: BodyInit | null
  signal?: AbortSignal
}

export interface NyOrvaneRequestOptions {
  auth?: boolean
  retryOnAuth?: boolean
}

export function normalizeNetworkError(error: unknown): Error {
  if (!(error instanceof Error)) return new Error(MESSAGES.networkUnknown)
  if (NETWORK_FAILURE_TEXTS.has(error.message.trim())) return new Error(MESSAGES.networkFailed)
  return error
}

interface Envelope {
  code: number
  message: string
  data: unknown
}

function readEnvelope(text: string, status: number): Envelope {
  if (!text.trim()) throw new NyOrvaneApiError(MESSAGES.empty, -1, status)
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch {
    throw new NyOrvaneApiError(MESSAGES.parseFailed, -1, status)
  }
  if (!parsed || typeof parsed !== 'object' || Array.isArray(parsed)) throw new NyOrvaneApiError(MESSAGES.parseFailed, -1, status)
  const envelope = parsed as Record<string, unknown>
  const code = typeof envelope.code === 'number' && Number.isFinite(envelope.code) ? envelope.code : -1
  const message = typeof envelope.message === 'string' ? envelope.message : ''
  return { code, message, data: envelope.data }
}

function buildHeaders(init: NyOrvaneRequestInit, auth: boolean): Headers {
  const headers = new Headers(init.headers)
  if (!headers.has('Content-Type') && !(init.body instanceof FormData)) headers.set('Content-Type', 'application/json')
  const session = auth ? getStoredSession() : null
  if (session?.accessToken) headers.set('Authorization', `${session.tokenType || 'Bearer'} ${session.accessToken}`)
  const identity = deviceIdentity()
  headers.set('X-Lumendesk-Client', identity.client_app)
  headers.set('x-client-app', identity.client_app)
  headers.set('X-Lumendesk-Version', identity.client_version)
  return headers
}

// The caller's signal, or one that ends the request after the time-out.
function requestSignal(init: NyOrvaneRequestInit): { signal: AbortSignal; done: () => void } {
  if (init.signal) return { signal: init.signal, done: () => undefined }
  const controller = new AbortController()
  const timer = setTimeout(() => {
    const reason = new Error(MESSAGES.timeout)
    reason.name = 'TimeoutError'
    controller.abort(reason)
  }, REQUEST_TIMEOUT_MS)
  return { signal: controller.signal, done: () => clearTimeout(timer) }
}

export async function nyOrvaneRequest<T = unknown>(
  path: string,
  init: NyOrvaneRequestInit = {},
  options: NyOrvaneRequestOptions = {},
): Promise<T> {
  const auth = options.auth ?? true
  const retryOnAuth = options.retryOnAuth ?? auth
  const url = localServerUrl(ACCOUNT_PROXY_PREFIX + path)
  const method = init.method ?? 'GET'
  void logFrontendEvent('debug', 'ny-orvane request start', { url, method })

  const { signal, done } = requestSignal(init)
  let status: number
  let text: string
  try {
    let response: Response
    try {
      response = await platformFetch(url, { method, headers: buildHeaders(init, auth), body: init.body ?? null, signal })
    } catch (error) {
      const normalized = normalizeNetworkError(error)
      void logFrontendEvent('error', 'ny-orvane request fetch failed', {
        url,
        method,
        errorMessage: normalized.message,
        errorName: normalized.name,
      })
      throw normalized
    }
    status = response.status
    void logFrontendEvent('debug', 'ny-orvane request response received', { url, method, status })
    try {
      text = await response.text()
    } catch (error) {
      throw normalizeNetworkError(error)
    }
  } finally {
    done()
  }

  const envelope = readEnvelope(text, status)
  if (status === 401 || INVALID_SESSION_CODES.has(envelope.code)) {
    if (auth && retryOnAuth) {
      const refreshed = await refreshCurrentSession()
      if (refreshed?.accessToken) return nyOrvaneRequest<T>(path, init, { auth: true, retryOnAuth: false })
    }
    throw new NyOrvaneApiError(envelope.message || MESSAGES.sessionInvalid, envelope.code, status)
  }
  if (status < 200 || status > 299 || envelope.code !== 0) {
    throw new NyOrvaneApiError(envelope.message || MESSAGES.requestFailed, envelope.code, status)
  }
  return envelope.data as T
}

function post(body: unknown): NyOrvaneRequestInit {
  return { method: 'POST', body: JSON.stringify(body) }
}

const NO_AUTH: NyOrvaneRequestOptions = { auth: false, retryOnAuth: false }

// Optional members go out only when given.
function given<T extends Record<string, unknown>>(fields: T): Partial<T> {
  return Object.fromEntries(Object.entries(fields).filter(([, value]) => value !== undefined && value !== '')) as Partial<T>
}

// ------------------------------------------------------------------ session

export function sessionFromTokens(tokens: TokenReply, now: number = Date.now()): NyOrvaneSession {
  return {
    accessToken: tokens.access_token,
    refreshToken: tokens.refresh_token,
    tokenType: tokens.token_type,
    expiresAt: now + Number(tokens.expires_in) * 1000,
    refreshExpiresAt: now + Number(tokens.refresh_expires_in) * 1000,
    user: tokens.user ?? {},
  }
}

async function storeTokens(tokens: TokenReply): Promise<NyOrvaneSession> {
  const session = sessionFromTokens(tokens)
  await saveRemoteSession(session)
  return session
}

let runningRefresh: Promise<NyOrvaneSession | null> | null = null

// One refresh at a time: callers that find their session expired while a
// refresh runs wait for that one.
export function refreshCurrentSession(): Promise<NyOrvaneSession | null> {
  runningRefresh ??= (async () => {
    const current = getStoredSession()
    if (!current?.refreshToken) return null
    try {
      const tokens = await nyOrvaneRequest<TokenReply>(
        '/auth/refresh',
        post({ refresh_token: current.refreshToken, ...deviceIdentity() }),
        NO_AUTH,
      )
      return await storeTokens({ ...tokens, user: tokens.user ?? current.user })
    } catch (error) {
      console.error('[ny-orvane] refreshCurrentSession failed:', error)
      await saveRemoteSession(null)
      return null
    }
  })().finally(() => {
    runningRefresh = null
  })
  return runningRefresh
}

export async function ensureActiveSession(): Promise<NyOrvaneSession | null> {
  const current = getStoredSession()
  if (!current) return null
  const now = Date.now()
  if (current.refreshExpiresAt <= now) {
    await saveRemoteSession(null)
    return null
  }
  if (current.expiresAt - now < REFRESH_MARGIN_MS) return refreshCurrentSession()
  try {
    const user = await nyOrvaneRequest<NyOrvaneUser>('/auth/me')
    // The request may have refreshed the tokens, or a logout may have
    // cleared them meanwhile.
    const stored = getStoredSession()
    if (!stored) return null
    const next = { ...stored, user: user ?? stored.user }
    await saveRemoteSession(next)
    return next
  } catch (error) {
    console.warn('[ny-orvane] ensureActiveSession uses cached session:', error)
    return getStoredSession()
  }
}

export async function loginWithPhoneCode(input: { mobile: string; code: string; inviteCode?: string }): Promise<NyOrvaneSession> {
  const tokens = await nyOrvaneRequest<TokenReply>(
    '/auth/login',
    post({
      login_type: 'phone_code',
      mobile: input.mobile,
      code: input.code,
      ...given({ invite_code: input.inviteCode }),
      ...deviceIdentity(),
    }),
    NO_AUTH,
  )
  return storeTokens(tokens)
}

export async function loginWithPassword(input: { account: string; password: string; inviteCode?: string }): Promise<NyOrvaneSession> {
  const tokens = await nyOrvaneRequest<TokenReply>(
    '/auth/login',
    post({
      login_type: 'account_password',
      account: input.account,
      password: input.password,
      ...given({ invite_code: input.inviteCode }),
      ...deviceIdentity(),
    }),
    NO_AUTH,
  )
  return storeTokens(tokens)
}

export async function sendLoginCode(mobile: string): Promise<void> {
  await nyOrvaneRequest('/auth/send-code', post({ mobile, biz_type: 'login' }), NO_AUTH)
}

export async function registerAccount(input: {
  account: string
  password: string
  mobile?: string
  nickname?: string
  inviteCode?: string
}): Promise<void> {
  const { client_app, client_version } = deviceIdentity()
  await nyOrvaneRequest(
    '/auth/register',
    post({
      account: input.account,
      password: input.password,
      ...given({ mobile: input.mobile, nickname: input.nickname, invite_code: input.inviteCode }),
      client_app,
      client_version,
    }),
    NO_AUTH,
  )
}

async function clearAccountState(): Promise<void> {
  await Promise.all([saveRemoteSession(null), saveRemoteBootstrapCache(null)])
}

export async function changePassword(input: { account: string; oldPassword: string; newPassword: string }): Promise<void> {
  await nyOrvaneRequest(
    '/auth/change-password',
    post({
      account: input.account,
      old_password: input.oldPassword,
      new_password: input.newPassword,
      new_password_confirm: input.newPassword,
      ...deviceIdentity(),
    }),
    NO_AUTH,
  )
  await clearAccountState()
}

// The local session ends whether or not the service heard of it.
export async function logout(): Promise<void> {
  try {
    await nyOrvaneRequest('/auth/logout', post({ refresh_token: getStoredSession()?.refreshToken ?? '' }))
  } finally {
    await clearAccountState()
  }
}

export async function updateProfile(fields: { nickname: string; avatar_data?: string }): Promise<NyOrvaneUser> {
  return nyOrvaneRequest<NyOrvaneUser>('/auth/profile', post(fields))
}

// ---------------------------------------------------------------- bootstrap

export async function fetchClientBootstrap(allowStale = true): Promise<NyOrvaneBootstrapCache> {
  try {
    const data = await nyOrvaneRequest<ClientBootstrap>('/client/bootstrap')
    const cache: NyOrvaneBootstrapCache = { fetchedAt: Date.now(), stale: false, data: data ?? {} }
    await saveRemoteBootstrapCache(cache)
    return cache
  } catch (error) {
    const cached = getBootstrapCache()
    if (allowStale && cached && getStoredSession()) return { ...cached, stale: true }
    throw error
  }
}

export async function loadRemoteState(): Promise<RemoteState> {
  const session = await ensureActiveSession()
  if (!session) return { session: null, bootstrap: null }
  const bootstrap = await fetchClientBootstrap(true)
  return { session: getStoredSession() ?? session, bootstrap }
}

export async function fetchHubSkills<Skill = Record<string, unknown>>(): Promise<Skill[]> {
  const data = await nyOrvaneRequest<{ skills?: Skill[] } | null>('/skills/available')
  return Array.isArray(data?.skills) ? data.skills : []
}

export async function fetchLatestRelease<Release = Record<string, unknown>>(query: {
  platform: string
  arch: string
}): Promise<Release | null> {
  const search = `platform=${encodeURIComponent(query.platform)}&arch=${encodeURIComponent(query.arch)}`
  const data = await nyOrvaneRequest<{ record?: Release | null } | null>(`/package-release/latest?${search}`)
  return data?.record ?? null
}

export async function refreshModelQuota(): Promise<QuotaReply> {
  return nyOrvaneRequest<QuotaReply>('/models/refresh-quota', { method: 'POST' })
}

export function resetAccountClientForTesting(): void {
  runningRefresh = null
}
