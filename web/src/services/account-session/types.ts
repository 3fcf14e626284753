// Shapes of the account service's replies (snake_case, as sent) and of what
// the client keeps from them.

export interface NyOrvaneUser {
  nickname?: string
  avatar?: string
  account?: string
  mobile?: string
  // Unix seconds.
  last_login_time?: number
  [field: string]: unknown
}

export interface TokenReply {
  access_token: string
  refresh_token: string
  token_type: string
  // Seconds.
  expires_in: number
  refresh_expires_in: number
  user: NyOrvaneUser
}

export interface NyOrvaneSession {
  accessToken: string
  refreshToken: string
  tokenType: string
  // Milliseconds since 1970.
  expiresAt: number
  refreshExpiresAt: number
  user: NyOrvaneUser
}

export interface BootstrapModel {
  id?: number | string
  model_code: string
  model_name?: string
}

export type ModelGroup = 'text' | 'image'

export interface ModelKeyEntry {
  api_key?: string
  // Absent: the key does not expire.
  expire_time?: number
  groups?: Partial<Record<ModelGroup, { model_code: string }[]>>
}

export interface BootstrapVendor {
  base_url?: string
  vendor_code?: string
  name?: string
  // An object, or the JSON text of one.
  api_config?: Record<string, unknown> | string | null
}

export interface BootstrapModels {
  base_url?: string
  vendor?: BootstrapVendor
  groups?: Partial<Record<ModelGroup, BootstrapModel[]>>
  tokens?: ModelKeyEntry[]
  api_keys?: string[]
  balance?: number | null
  total_balance?: number | null
  expire_time?: number | null
  quota_sync_time?: number | null
}

export interface QuotaReply {
  base_url?: string
  api_keys?: string[]
  groups?: BootstrapModels['groups']
  tokens?: ModelKeyEntry[]
  total_balance?: number | null
  balance?: number | null
  expire_time?: number | null
  quota_sync_time?: number | null
}

export interface ClientBootstrap {
  user?: NyOrvaneUser
  models?: BootstrapModels
  quota?: QuotaReply
  [field: string]: unknown
}

export interface NyOrvaneBootstrapCache {
  fetchedAt: number
  // True only for a cached copy handed out after a failed fetch.
  stale: boolean
  data: ClientBootstrap
}

export interface LoginFormPrefs {
  lastMobile: string
  lastAccount: string
  rememberedPasswords: Record<string, string>
}

export interface RemoteState {
  session: NyOrvaneSession | null
  bootstrap: NyOrvaneBootstrapCache | null
}

export class NyOrvaneApiError extends Error {
  override name = 'NyOrvaneApiError'
  // The envelope's code; -1 when the failure lies before the envelope.
  readonly code: number
  readonly status: number

  constructor(message: string, code = -1, status = 500) {
    super(message)
    this.code = code
    this.status = status
  }
}
