import { CREDENTIAL_ENTRIES, deleteCredential, readCredentialMap, writeCredential } from '../credentials'
import type { ModelProvider } from './model'

// API keys of the model providers are credentials: the settings object holds
// them in memory, the protected storage keeps them, and the stored forms of
// the settings (database rows, local-storage mirror) carry empty keys.

let storedKeys: Record<string, string> = {}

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
export async function storeProviderApiKeys(providers: unknown): Promise<void> {
  if (!Array.isArray(providers)) return
  const keys: Record<string, string> = {}
  for (const provider of providers as ModelProvider[]) {
    if (provider && typeof provider.id === 'string' && typeof provider.apiKey === 'string' && provider.apiKey) {
      keys[provider.id] = provider.apiKey
    }
  }
  if (sameKeys(keys, storedKeys)) return
  storedKeys = keys
  if (Object.keys(keys).length === 0) await deleteCredential(CREDENTIAL_ENTRIES.providerApiKeys)
  else await writeCredential(CREDENTIAL_ENTRIES.providerApiKeys, JSON.stringify(keys))
}

export async function clearProviderApiKeys(): Promise<void> {
  storedKeys = {}
  await deleteCredential(CREDENTIAL_ENTRIES.providerApiKeys)
}

export function resetProviderApiKeysForTesting(): void {
  storedKeys = {}
}
