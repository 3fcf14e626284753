import { invokeNative } from './bridge'

// Protected per-user storage for credentials (the system keyring). Wire
// shapes:
//   plugin:secrets|get    {name}        → string | null
//   plugin:secrets|set    {name, value} → {persistent: boolean}
//                                         (false: kept in memory for this
//                                          session only, no keyring running)
//   plugin:secrets|delete {name}        → null

export interface SecretWriteResult {
  persistent: boolean
}

export function getSecret(name: string): Promise<string | null> {
  return invokeNative<string | null>('plugin:secrets|get', { name })
}

export function setSecret(name: string, value: string): Promise<SecretWriteResult> {
  return invokeNative<SecretWriteResult>('plugin:secrets|set', { name, value })
}

export async function deleteSecret(name: string): Promise<void> {
  await invokeNative('plugin:secrets|delete', { name })
}
