// A stand-in for the local API server's health check and its account proxy,
// following their wire contract: GET /health/dependencies (+ install
// commands) and the account service under /ny-orvane with the reply envelope
// {code, message, data}. Unit tests reach it through a fetch stub, browser
// tests through a routed page. No Node or DOM dependency.
import type { DependencyStatus } from '../pages/setup/dependency-check'

export interface FakeRequest {
  method: string
  url: string
  headers: Record<string, string>
  body: string | null
}

export interface FakeReply {
  status: number
  statusText?: string
  body: string
  headers?: Record<string, string>
}

export interface RecordedRequest {
  method: string
  path: string
  query: string
  headers: Record<string, string>
  body: unknown
}

type FakeDependency = DependencyStatus

export type HealthMode =
  | { kind: 'ready' }
  | { kind: 'missing' }
  | { kind: 'down' }
  | { kind: 'custom'; reply: (request: FakeRequest) => FakeReply }

export const READY_DEPENDENCIES: FakeDependency[] = [
  { id: 'claude-code', name: 'Claude Code', description: 'Agent runtime', required: true, installed: true, version: '2.0.1' },
  { id: 'codex', name: 'Codex CLI', description: 'Optional second agent runtime', required: false, installed: false },
]

export const MISSING_DEPENDENCIES: FakeDependency[] = [
  { id: 'claude-code', name: 'Claude Code', description: 'Agent runtime', required: true, installed: false },
  { id: 'nodejs', name: 'Node.js', description: 'JavaScript runtime', required: false, installed: true, version: '20.19.2' },
]

export const INSTALL_COMMANDS: Record<string, { npm?: string; brew?: string }> = {
  'claude-code': { npm: 'npm install -g @anthropic-ai/claude-code', brew: 'brew install claude-code' },
  codex: { npm: 'npm install -g @openai/codex' },
}

interface User {
  account: string
  password: string
  mobile: string
  nickname: string
  last_login_time: number
}

interface IssuedSession {
  account: string
  refreshToken: string
  accessExpiresAt: number
  refreshExpiresAt: number
}

const json = (status: number, value: unknown): FakeReply => ({
  status,
  body: JSON.stringify(value),
  headers: { 'Content-Type': 'application/json' },
})

const envelope = (status: number, code: number, message: string, data: unknown = null) => json(status, { code, message, data })

export class FakeLocalApi {
  health: HealthMode = { kind: 'ready' }
  readonly requests: RecordedRequest[] = []
  readonly users = new Map<string, User>()
  // The last code sent to each phone number.
  readonly codes = new Map<string, string>()
  accessTtlSeconds = 7200
  // What GET /skills/available lists.
  hubSkills: unknown[] = []
  refreshTtlSeconds = 30 * 24 * 3600
  private readonly sessions = new Map<string, IssuedSession>()
  private serial = 0

  constructor() {
    this.addUser({ account: 'reader', password: 'correct horse', mobile: '13800138000', nickname: '读者' })
  }

  addUser(user: { account: string; password: string; mobile?: string; nickname?: string }): void {
    this.users.set(user.account, {
      account: user.account,
      password: user.password,
      mobile: user.mobile ?? '',
      nickname: user.nickname ?? user.account,
      last_login_time: 1_700_000_000,
    })
  }

  accountRequests(path?: string): RecordedRequest[] {
    return this.requests.filter((request) => request.path.startsWith('/ny-orvane') && (!path || request.path === `/ny-orvane${path}`))
  }

  // A token reply for a signed-in user, as a login would answer it.
  issueTokens(account: string) {
    const user = this.users.get(account)
    if (!user) throw new Error(`no such user: ${account}`)
    this.serial += 1
    const accessToken = `access-${account}-${this.serial}`
    const refreshToken = `refresh-${account}-${this.serial}`
    const now = Date.now()
    this.sessions.set(accessToken, {
      account,
      refreshToken,
      accessExpiresAt: now + this.accessTtlSeconds * 1000,
      refreshExpiresAt: now + this.refreshTtlSeconds * 1000,
    })
    return {
      access_token: accessToken,
      refresh_token: refreshToken,
      token_type: 'Bearer',
      expires_in: this.accessTtlSeconds,
      refresh_expires_in: this.refreshTtlSeconds,
      user: this.userJson(user),
    }
  }

  // Ends every session that uses this access token, as an expiry would.
  expireAccessToken(accessToken: string): void {
    const session = this.sessions.get(accessToken)
    if (session) session.accessExpiresAt = 0
  }

  handle(request: FakeRequest): FakeReply | null {
    const url = new URL(request.url)
    let body: unknown = request.body
    try {
      body = request.body ? JSON.parse(request.body) : null
    } catch {
      // kept as text
    }
    const headers = Object.fromEntries(Object.entries(request.headers).map(([name, value]) => [name.toLowerCase(), value]))
    const recorded = { method: request.method, path: url.pathname, query: url.search, headers, body }
    if (request.method === 'OPTIONS') return { status: 204, body: '' }
    this.requests.push(recorded)

    if (url.pathname === '/health/dependencies') return this.healthReply(request)
    const commands = /^\/health\/dependencies\/([^/]+)\/install-commands$/.exec(url.pathname)
    if (commands) {
      const found = INSTALL_COMMANDS[decodeURIComponent(commands[1])]
      return found ? json(200, { success: true, commands: found }) : json(404, { success: false, error: 'Unknown dependency' })
    }
    if (url.pathname.startsWith('/ny-orvane/')) return this.account(recorded)
    if (url.pathname.startsWith('/debug/')) return json(200, { ok: true })
    return null
  }

  private healthReply(request: FakeRequest): FakeReply {
    switch (this.health.kind) {
      case 'ready':
        return json(200, { success: true, claudeCode: true, allRequiredInstalled: true, dependencies: READY_DEPENDENCIES })
      case 'missing':
        return json(200, { success: true, claudeCode: false, allRequiredInstalled: false, dependencies: MISSING_DEPENDENCIES })
      case 'down':
        return { status: 503, statusText: 'Service Unavailable', body: 'Service Unavailable' }
      case 'custom':
        return this.health.reply(request)
    }
  }

  private userJson(user: User) {
    return { nickname: user.nickname, avatar: '', account: user.account, mobile: user.mobile, last_login_time: user.last_login_time }
  }

  private signedIn(headers: Record<string, string>): User | null {
    const match = /^Bearer (.+)$/.exec(headers.authorization ?? '')
    const session = match ? this.sessions.get(match[1]) : undefined
    if (!session || session.accessExpiresAt <= Date.now()) return null
    return this.users.get(session.account) ?? null
  }

  private account(request: RecordedRequest): FakeReply {
    const path = request.path.slice('/ny-orvane'.length)
    const body = (request.body && typeof request.body === 'object' ? request.body : {}) as Record<string, string>
    const open: Record<string, () => FakeReply> = {
      'POST /auth/send-code': () => {
        if (!/^1\d{10}$/.test(body.mobile ?? '')) return envelope(400, 100422, '请输入正确的手机号')
        const code = String(100000 + Math.floor(Math.random() * 900000))
        this.codes.set(body.mobile, code)
        return envelope(200, 0, 'ok')
      },
      'POST /auth/login': () => {
        if (body.login_type === 'phone_code') {
          if (!body.code || this.codes.get(body.mobile) !== body.code) return envelope(400, 100403, '验证码错误或已过期')
          this.codes.delete(body.mobile)
          let user = [...this.users.values()].find((candidate) => candidate.mobile === body.mobile)
          if (!user) {
            this.addUser({ account: body.mobile, password: '', mobile: body.mobile, nickname: `用户${body.mobile.slice(-4)}` })
            user = this.users.get(body.mobile)!
          }
          return envelope(200, 0, 'ok', this.issueTokens(user.account))
        }
        const user = this.users.get(body.account ?? '')
        if (!user || !user.password || user.password !== body.password) return envelope(400, 100403, '账号或密码错误')
        return envelope(200, 0, 'ok', this.issueTokens(user.account))
      },
      'POST /auth/register': () => {
        if (this.users.has(body.account)) return envelope(409, 100409, '账号已存在')
        this.addUser({ account: body.account, password: body.password, mobile: body.mobile })
        return envelope(200, 0, 'ok', { account: body.account })
      },
      'POST /auth/refresh': () => {
        const entry = [...this.sessions.entries()].find(([, session]) => session.refreshToken === body.refresh_token)
        if (!entry || entry[1].refreshExpiresAt <= Date.now()) return envelope(401, 100402, '登录状态已失效，请重新登录')
        this.sessions.delete(entry[0])
        return envelope(200, 0, 'ok', this.issueTokens(entry[1].account))
      },
      'POST /auth/change-password': () => {
        const user = this.users.get(body.account ?? '')
        if (!user || user.password !== body.old_password) return envelope(400, 100403, '账号或原密码错误')
        user.password = body.new_password
        return envelope(200, 0, 'ok')
      },
    }
    const signed: Record<string, (user: User) => FakeReply> = {
      'GET /auth/me': (user) => envelope(200, 0, 'ok', this.userJson(user)),
      'POST /auth/logout': () => envelope(200, 0, 'ok'),
      'POST /auth/profile': (user) => {
        user.nickname = body.nickname ?? user.nickname
        return envelope(200, 0, 'ok', this.userJson(user))
      },
      'GET /client/bootstrap': (user) => envelope(200, 0, 'ok', { user: this.userJson(user), models: FAKE_MODELS, quota: { balance: 42 } }),
      'POST /models/refresh-quota': () => envelope(200, 0, 'ok', { balance: 41, quota_sync_time: 1_700_000_100 }),
      'GET /skills/available': () => envelope(200, 0, 'ok', { skills: this.hubSkills }),
      'GET /package-release/latest': () => envelope(200, 0, 'ok', { record: null }),
    }
    const key = `${request.method} ${path}`
    if (open[key]) return open[key]()
    if (signed[key]) {
      const user = this.signedIn(request.headers)
      return user ? signed[key](user) : envelope(401, 100401, '登录状态已失效，请重新登录')
    }
    return envelope(404, 100404, `Unknown account service path: ${path}`)
  }
}

export const FAKE_MODELS = {
  base_url: 'http://localhost:2620/model-gateway/v1',
  vendor: {
    base_url: 'http://localhost:2620/model-gateway/v1',
    vendor_code: 'fake',
    name: 'Fake vendor',
    api_config: JSON.stringify({ claude_code_base_url: 'http://localhost:2620/model-gateway/anthropic/v1/messages/' }),
  },
  groups: {
    text: [
      { id: 1, model_code: 'claude-fake', model_name: 'Claude Fake' },
      { id: 2, model_code: 'lumen-text', model_name: 'Lumen Text' },
    ],
    image: [{ id: 3, model_code: 'lumen-image', model_name: 'Lumen Image' }],
  },
  tokens: [{ api_key: 'sk-fake-model-key', groups: { text: [{ model_code: 'lumen-text' }], image: [] } }],
  api_keys: ['sk-fake-model-key'],
  balance: 42,
  total_balance: 50,
}

// A fetch that answers from the fake and fails like a closed port otherwise.
export function fakeFetch(api: FakeLocalApi): typeof fetch {
  return async (input: RequestInfo | URL, init: RequestInit = {}) => {
    const signal = init.signal
    if (signal?.aborted) throw signal.reason
    const url = typeof input === 'string' ? input : input instanceof URL ? input.href : input.url
    const reply = api.handle({
      method: init.method ?? 'GET',
      url,
      headers: Object.fromEntries(new Headers(init.headers).entries()),
      body: typeof init.body === 'string' && init.body ? init.body : null,
    })
    if (!reply) throw new TypeError('Failed to fetch')
    return new Response(reply.status === 204 ? null : reply.body, {
      status: reply.status,
      statusText: reply.statusText ?? '',
      headers: reply.headers,
    })
  }
}
