import { isDesktopShell } from '../lib/native/bridge'
import { deleteSecret, getSecret, setSecret } from '../lib/native/secrets'

// Credentials live only in the operating system's protected per-user storage
// (reached through the desktop bridge), never in the settings rows, local
// storage, logs or backups. Where that storage cannot be reached (a plain
// browser, a failing keyring) they are kept in this page's memory only.

export const CREDENTIAL_ENTRIES = {
  // The account session and the cached account bootstrap (with model keys).
  session: 'nyOrvaneSession',
  bootstrap: 'nyOrvaneBootstrap',
  // Remembered login passwords: a JSON object from trimmed account to password.
  rememberedPasswords: 'nyOrvaneRememberedPasswords',
  // API keys of the model providers: a JSON object from provider id to key.
  providerApiKeys: 'modelProviderApiKeys',
} as const

export type CredentialEntry = (typeof CREDENTIAL_ENTRIES)[keyof typeof CREDENTIAL_ENTRIES]

// Settings rows and mirror members that earlier data may hold and that are
// credentials: never taken into the settings object.
export const CREDENTIAL_SETTING_KEYS: readonly string[] = [CREDENTIAL_ENTRIES.session, CREDENTIAL_ENTRIES.bootstrap]

const sessionOnly = new Map<string, string>()

export async function readCredential(name: CredentialEntry): Promise<string | null> {
  if (isDesktopShell()) {
    try {
      const value = await getSecret(name)
      if (value !== null) return value
    } catch (error) {
      console.error(`[Credentials] Failed to read ${name} from protected storage:`, error)
    }
  }
  return sessionOnly.get(name) ?? null
}

// Resolves with whether the value outlives this session.
export async function writeCredential(name: CredentialEntry, value: string): Promise<boolean> {
  if (isDesktopShell()) {
    try {
      const { persistent } = await setSecret(name, value)
      sessionOnly.delete(name)
      if (!persistent) console.warn(`[Credentials] No protected storage running: ${name} is kept for this session only`)
      return persistent
    } catch (error) {
      console.error(`[Credentials] Failed to write ${name} to protected storage:`, error)
    }
  }
  sessionOnly.set(name, value)
  return false
}

export async function deleteCredential(name: CredentialEntry): Promise<void> {
  sessionOnly.delete(name)
  if (!isDesktopShell()) return
  try {
    await deleteSecret(name)
  } catch (error) {
    console.error(`[Credentials] Failed to delete ${name} from protected storage:`, error)
  }
}

export async function readCredentialMap(name: CredentialEntry): Promise<Record<string, string>> {
  const text = await readCredential(name)
  if (!text) return {}
  try {
    return toStringMap(JSON.parse(text))
  } catch {
    return {}
  }
}

export function toStringMap(value: unknown): Record<string, string> {
  const map: Record<string, string> = {}
  if (!value || typeof value !== 'object' || Array.isArray(value)) return map
  for (const [key, entry] of Object.entries(value)) {
    if (typeof entry === 'string' && entry) map[key] = entry
  }
  return map
}

export function resetCredentialsForTesting(): void {
  sessionOnly.clear()
}
