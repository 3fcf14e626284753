import { CREDENTIAL_ENTRIES, deleteCredential, readCredentialMap, writeCredential } from '../credentials'
import type { ModelProvider } from './model'

// API keys of the model providers are credentials: the settings object holds
// them in memory, the protected storage keeps them, and the stored forms of
// the settings (database rows, local-storage mirror) carry empty keys. That
// holds only once the protected storage has accepted the keys persistently:
// where it keeps them for the session only (no keyring running) or refuses
// them, the stored forms keep the keys, so that none is lost at the next start.

let storedKeys: Record<string, string> = {}
// Whether the protected storage keeps the current keys beyond this session;
// null until a write has told.
let keysPersistent: boolean | null = null

export async function loadProviderApiKeys(): Promise<void> {
  storedKeys = await readCredentialMap(CREDENTIAL_ENTRIES.providerApiKeys)
}

// Fills the keys from the protected storage into providers read from stored
// settings. A key still found in a stored provider (left by earlier data) is
// kept when the protected storage has none; `legacyKeys` reports it, so the
// caller can save the settings again without it.
export function restoreProviderApiKeys(providers: ModelProvider[]): { providers: ModelProvider[]; legacyKeys: boolean } {
  let legacyKeys = false
  const restored = providers.map((provider) => {
    const inline = typeof provider.apiKey === 'string' ? provider.apiKey : ''
    if (inline) legacyKeys = true
    return { ...provider, apiKey: storedKeys[provider.id] ?? inline }
  })
  return { providers: restored, legacyKeys }
}

export function withoutApiKeys(providers: unknown): unknown {
  if (!Array.isArray(providers)) return providers
  return providers.map((provider: unknown) =>
    provider && typeof provider === 'object' ? { ...(provider as ModelProvider), apiKey: '' } : provider,
  )
}

function sameKeys(a: Record<string, string>, b: Record<string, string>): boolean {
  const keysA = Object.keys(a)
  return keysA.length === Object.keys(b).length && keysA.every((key) => a[key] === b[key])
}

// Writes the providers' keys to the protected storage when they changed.
// Resolves with whether the stored forms of the settings may go without
// them: true once the protected storage keeps them persistently (or there
// is no key to keep).
export async function storeProviderApiKeys(providers: unknown): Promise<boolean> {
  if (!Array.isArray(providers)) return keysPersistent !== false
  const keys: Record<string, string> = {}
  for (const provider of providers as ModelProvider[]) {
    if (provider && typeof provider.id === 'string' && typeof provider.apiKey === 'string' && provider.apiKey) {
      keys[provider.id] = provider.apiKey
    }
  }
  const empty = Object.keys(keys).length === 0
  if (sameKeys(keys, storedKeys) && (empty || keysPersistent !== null)) return empty || keysPersistent === true
  storedKeys = keys
  if (empty) {
    await deleteCredential(CREDENTIAL_ENTRIES.providerApiKeys)
    return true
  }
  keysPersistent = await writeCredential(CREDENTIAL_ENTRIES.providerApiKeys, JSON.stringify(keys))
  return keysPersistent
}

// The last answer of the protected storage (null: not asked yet).
export function providerApiKeysPersistent(): boolean | null {
  return keysPersistent
}

// Asks the protected storage whether it keeps keys beyond this session,
// writing the current keys (or, without any, a probe that is removed again).
export async function probeProviderKeyStorage(): Promise<boolean> {
  if (keysPersistent !== null) return keysPersistent
  const keys = Object.keys(storedKeys).length ? JSON.stringify(storedKeys) : null
  const persistent = await writeCredential(CREDENTIAL_ENTRIES.providerApiKeys, keys ?? '{}')
  if (keys === null) await deleteCredential(CREDENTIAL_ENTRIES.providerApiKeys)
  keysPersistent ??= persistent
  return keysPersistent
}

export async function clearProviderApiKeys(): Promise<void> {
  storedKeys = {}
  keysPersistent = null
  await deleteCredential(CREDENTIAL_ENTRIES.providerApiKeys)
}

export function resetProviderApiKeysForTesting(): void {
  storedKeys = {}
  keysPersistent = null
}
