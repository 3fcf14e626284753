import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { FakeLocalApi, fakeFetch, type FakeReply } from '../../../test/fake-local-api'
import { resetPage } from '../../../test/native'
import { getBootstrapCache, getStoredSession, saveRemoteBootstrapCache, saveRemoteSession } from '../../../services/account-session/account-credentials'
import {
  MESSAGES,
  ensureActiveSession,
  fetchClientBootstrap,
  loginWithPassword,
  logout,
  nyOrvaneRequest,
  sessionFromTokens,
} from './client'
import type { NyOrvaneApiError} from '../../../services/account-session/types';
import { type NyOrvaneSession } from '../../../services/account-session/types'

let api: FakeLocalApi
// Replies that the next account requests get instead of the fake's own.
let scripted: (FakeReply | Error | string)[]

function installFetch() {
  const base = fakeFetch(api)
  const stub = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    const url = String(input)
    if (url.includes('/ny-orvane/') && !url.endsWith('/auth/refresh') && scripted.length) {
      api.handle({ method: init?.method ?? 'GET', url, headers: Object.fromEntries(new Headers(init?.headers).entries()), body: (init?.body as string) ?? null })
      const next = scripted.shift()!
      if (typeof next === 'string' || next instanceof Error) throw next
      return new Response(next.body, { status: next.status })
    }
    return base(input, init)
  })
  vi.stubGlobal('fetch', stub)
  return stub
}

beforeEach(() => {
  api = new FakeLocalApi()
  scripted = []
  installFetch()
  vi.spyOn(console, 'error').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
})

afterEach(async () => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  await resetPage()
})

async function signIn(account = 'reader'): Promise<NyOrvaneSession> {
  const session = sessionFromTokens(api.issueTokens(account))
  await saveRemoteSession(session)
  return session
}

const reply = (status: number, body: unknown): FakeReply => ({ status, body: typeof body === 'string' ? body : JSON.stringify(body) })

async function outcome(promise: Promise<unknown>) {
  try {
    return { data: await promise }
  } catch (error) {
    const failure = error as NyOrvaneApiError
    return { error: failure.message, code: failure.code, status: failure.status, name: failure.name }
  }
}

describe('the reply envelope', () => {
  it.each([
    ['success', reply(200, { code: 0, message: 'ok', data: { n: 1 } }), { data: { n: 1 } }],
    ['an empty body', reply(200, '  '), { error: MESSAGES.empty, code: -1, status: 200, name: 'NyOrvaneApiError' }],
    ['a page in place of JSON', reply(502, '<html>Bad gateway</html>'), { error: MESSAGES.parseFailed, code: -1, status: 502, name: 'NyOrvaneApiError' }],
    ['a failure code with its message', reply(200, { code: 100429, message: '太频繁' }), { error: '太频繁', code: 100429, status: 200, name: 'NyOrvaneApiError' }],
    ['a failure code without message', reply(200, { code: 7 }), { error: MESSAGES.requestFailed, code: 7, status: 200, name: 'NyOrvaneApiError' }],
    ['an HTTP failure with code 0', reply(500, { code: 0, data: {} }), { error: MESSAGES.requestFailed, code: 0, status: 500, name: 'NyOrvaneApiError' }],
    ['401 without auth', reply(401, { code: 100401, message: '令牌过期' }), { error: '令牌过期', code: 100401, status: 401, name: 'NyOrvaneApiError' }],
    ['100402 without auth or message', reply(200, { code: 100402 }), { error: MESSAGES.sessionInvalid, code: 100402, status: 200, name: 'NyOrvaneApiError' }],
    ['100400 without auth', reply(200, { code: 100400, message: '' }), { error: MESSAGES.sessionInvalid, code: 100400, status: 200, name: 'NyOrvaneApiError' }],
    ['a closed port', new TypeError('Failed to fetch'), { error: MESSAGES.networkFailed, code: undefined, status: undefined, name: 'Error' }],
    ['a thrown non-error', 'boom', { error: MESSAGES.networkUnknown, code: undefined, status: undefined, name: 'Error' }],
    ['another error', new RangeError('odd'), { error: 'odd', code: undefined, status: undefined, name: 'RangeError' }],
  ])('reads %s', async (_case, next, expected) => {
    scripted.push(next)
    expect(await outcome(nyOrvaneRequest('/auth/send-code', { method: 'POST', body: '{}' }, { auth: false }))).toEqual(expected)
    expect(api.accountRequests('/auth/refresh')).toHaveLength(0)
  })

  it('sends the proxy path, the client headers and the session token', async () => {
    const session = await signIn()
    await nyOrvaneRequest('/auth/me')
    await nyOrvaneRequest('/auth/send-code', { method: 'POST', body: JSON.stringify({ mobile: '13800138000' }) }, { auth: false })
    const [me, sendCode] = api.accountRequests()
    expect(me.headers).toMatchObject({
      authorization: `Bearer ${session.accessToken}`,
      'content-type': 'application/json',
      'x-lumendesk-client': 'lumendesk',
      'x-client-app': 'lumendesk',
      'x-lumendesk-version': '1.6.16',
    })
    expect(sendCode.headers.authorization).toBeUndefined()
    expect(sendCode.path).toBe('/ny-orvane/auth/send-code')
  })

  it('gives up after 15 seconds without an answer', async () => {
    vi.useFakeTimers()
    vi.stubGlobal(
      'fetch',
      vi.fn((_input: unknown, init?: RequestInit) => new Promise((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(init.signal!.reason)))),
    )
    const pending = outcome(nyOrvaneRequest('/auth/me', {}, { auth: false }))
    await vi.advanceTimersByTimeAsync(14_999)
    let settled = false
    void pending.then(() => (settled = true))
    await vi.advanceTimersByTimeAsync(0)
    expect(settled).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    expect(await pending).toMatchObject({ error: MESSAGES.timeout })
  })
})

describe('the shared token refresh', () => {
  it('refreshes once and repeats the request once; a second expiry is thrown', async () => {
    const old = await signIn()
    scripted.push(reply(200, { code: 100401, message: 'expired' }))
    const user = await nyOrvaneRequest<{ account: string }>('/auth/me')
    expect(user.account).toBe('reader')
    expect(api.accountRequests('/auth/refresh')).toHaveLength(1)
    const [first, repeat] = api.accountRequests('/auth/me')
    expect(first.headers.authorization).toBe(`Bearer ${old.accessToken}`)
    expect(repeat.headers.authorization).toBe(`Bearer ${getStoredSession()!.accessToken}`)
    expect(getStoredSession()!.accessToken).not.toBe(old.accessToken)

    scripted.push(reply(200, { code: 100401 }), reply(401, { code: 100401, message: '' }))
    expect(await outcome(nyOrvaneRequest('/auth/me'))).toMatchObject({ error: MESSAGES.sessionInvalid, code: 100401, status: 401 })
    expect(api.accountRequests('/auth/refresh')).toHaveLength(2)
  })

  it('lets two requests that expire together share one refresh', async () => {
    await signIn()
    scripted.push(reply(200, { code: 100401 }), reply(200, { code: 100401 }))
    const [a, b] = await Promise.all([nyOrvaneRequest('/auth/me'), nyOrvaneRequest('/client/bootstrap')])
    expect(a).toMatchObject({ account: 'reader' })
    expect(b).toMatchObject({ models: expect.any(Object) })
    expect(api.accountRequests('/auth/refresh')).toHaveLength(1)
    expect(api.accountRequests('/auth/refresh')[0].body).toMatchObject({
      refresh_token: expect.stringMatching(/^refresh-reader-/),
      client_app: 'lumendesk',
      client_version: '1.6.16',
      platform: expect.any(String),
      device_id: expect.stringMatching(/^lumendesk-/),
    })
  })

  it('clears the session when the refresh fails', async () => {
    const session = await signIn()
    api.expireAccessToken(session.accessToken)
    api.refreshTtlSeconds = 0
    await saveRemoteSession({ ...session, refreshToken: 'revoked' })
    expect(await outcome(nyOrvaneRequest('/auth/me'))).toMatchObject({ error: '登录状态已失效，请重新登录', code: 100401 })
    expect(getStoredSession()).toBeNull()
  })
})

describe('session expiry', () => {
  it('makes the session times from the moment of receipt', () => {
    const tokens = { access_token: 'a', refresh_token: 'r', token_type: '', expires_in: 7200, refresh_expires_in: 86_400, user: {} }
    expect(sessionFromTokens(tokens, 1_000_000)).toEqual({
      accessToken: 'a',
      refreshToken: 'r',
      tokenType: '',
      expiresAt: 1_000_000 + 7_200_000,
      refreshExpiresAt: 1_000_000 + 86_400_000,
      user: {},
    })
  })

  it.each([
    ['59 s left: refreshed', 59_000, 86_400_000, ['/auth/refresh'], true],
    ['61 s left: checked with /auth/me', 61_000, 86_400_000, ['/auth/me'], true],
    ['refresh token expired: cleared without a request', 3_600_000, 0, [], false],
  ])('%s', async (_case, accessLeft, refreshLeft, paths, kept) => {
    const session = await signIn()
    await saveRemoteSession({ ...session, expiresAt: Date.now() + accessLeft, refreshExpiresAt: Date.now() + refreshLeft })
    const active = await ensureActiveSession()
    expect(api.accountRequests().map((request) => request.path.slice('/ny-orvane'.length))).toEqual(paths)
    expect(active !== null).toBe(kept)
    expect(getStoredSession()).toEqual(active)
  })

  it('keeps the stored session when /auth/me cannot be reached', async () => {
    const session = await signIn()
    scripted.push(new TypeError('Failed to fetch'))
    expect(await ensureActiveSession()).toEqual(session)
  })
})

describe('bootstrap and logout', () => {
  it('hands out the cached bootstrap marked stale only while signed in', async () => {
    await signIn()
    const fresh = await fetchClientBootstrap()
    expect(fresh.stale).toBe(false)
    scripted.push(new TypeError('Failed to fetch'))
    expect(await fetchClientBootstrap()).toEqual({ ...fresh, stale: true })
    expect(getBootstrapCache()!.stale).toBe(false)

    await saveRemoteSession(null)
    scripted.push(new TypeError('Failed to fetch'))
    await expect(fetchClientBootstrap()).rejects.toThrow(MESSAGES.networkFailed)
    scripted.push(new TypeError('Failed to fetch'))
    await signIn()
    await expect(fetchClientBootstrap(false)).rejects.toThrow(MESSAGES.networkFailed)
  })

  it('ends the local session even when the service cannot be reached', async () => {
    await loginWithPassword({ account: 'reader', password: 'correct horse' })
    await saveRemoteBootstrapCache({ fetchedAt: 1, stale: false, data: {} })
    scripted.push(new TypeError('Failed to fetch'))
    await expect(logout()).rejects.toThrow(MESSAGES.networkFailed)
    expect(getStoredSession()).toBeNull()
    expect(getBootstrapCache()).toBeNull()
  })
})
