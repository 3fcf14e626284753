import { DEFAULT_CLIENT_CONFIG } from '../../../services/client-config/client-config'
import { FRONTEND_VERSION } from '../../../services/frontend-debug'

// Sent with logins, refreshes and password changes. The client application
// id is the compiled-in one: a /client-config.json of another build does not
// change it.

export interface DeviceIdentity {
  client_app: string
  client_version: string
  platform: string
  device_id: string
}

export const DEVICE_ID_KEY = 'lumendesk_device_id'

// The service knows "windows" and "macos"; every other system (Linux
// included) reports itself as "web".
export function platformOf(nav: { userAgent?: string } | undefined): string {
  if (!nav) return 'unknown'
  const agent = nav.userAgent ?? ''
  if (agent.includes('Windows')) return 'windows'
  if (agent.includes('Mac')) return 'macos'
  return 'web'
}

// randomUUID needs a secure context; a page served over plain http (a
// development server on another host) lacks it.
function randomUuid(): string {
  if (typeof crypto.randomUUID === 'function') return crypto.randomUUID()
  const bytes = crypto.getRandomValues(new Uint8Array(16))
  bytes[6] = (bytes[6] & 0x0f) | 0x40
  bytes[8] = (bytes[8] & 0x3f) | 0x80
  const hex = [...bytes].map((byte) => byte.toString(16).padStart(2, '0')).join('')
  return `${hex.slice(0, 8)}-${hex.slice(8, 12)}-${hex.slice(12, 16)}-${hex.slice(16, 20)}-${hex.slice(20)}`
}

export function readDeviceId(): string {
  let store: Storage
  try {
    if (typeof localStorage === 'undefined') return 'lumendesk-web'
    store = localStorage
    const existing = store.getItem(DEVICE_ID_KEY)
    if (existing) return existing
  } catch {
    return 'lumendesk-web'
  }
  const created = `lumendesk-${randomUuid()}`
  try {
    store.setItem(DEVICE_ID_KEY, created)
  } catch {
    // A full or refused storage: this page keeps the id for its life.
  }
  return created
}

export function buildDeviceIdentity(): DeviceIdentity {
  return {
    client_app: DEFAULT_CLIENT_CONFIG.clientApp,
    client_version: FRONTEND_VERSION,
    platform: platformOf(typeof navigator === 'undefined' ? undefined : navigator),
    device_id: readDeviceId(),
  }
}

let identity: DeviceIdentity | null = null

// Built once per page, at the first use.
export function deviceIdentity(): DeviceIdentity {
  identity ??= buildDeviceIdentity()
  return identity
}

export function resetDeviceIdentityForTesting(): void {
  identity = null
}
