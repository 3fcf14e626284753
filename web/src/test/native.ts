import { readFileSync } from 'node:fs'
import { createRequire } from 'node:module'
import { createFakeBridge, type FakeBridge, type FakeBridgeOptions } from './fake-bridge'
import { resetAccountCredentialsForTesting, settledCredentialWrites } from '../services/account-session/account-credentials'
import { resetAccountClientForTesting } from '../features/account/api/client'
import { resetDeviceIdentityForTesting } from '../features/account/api/device-identity'
import { resetCredentialsForTesting } from '../services/credentials'
import { resetFrontendDebugForTesting } from '../services/frontend-debug'
import { resetPathCacheForTesting } from '../services/paths'
import { resetProviderApiKeysForTesting } from '../services/settings/provider-keys'
import { resetSettingsStoreForTesting, settledSettingsSaves } from '../services/settings/store'
import { resetDependencyCheckForTesting } from '../pages/setup/dependency-check'
import { resetDatabaseForTesting } from '../storage/database'

const require = createRequire(import.meta.url)
let wasmBinary: Uint8Array | null = null

export function sqlWasmBinary(): Uint8Array {
  wasmBinary ??= readFileSync(require.resolve('sql.js/dist/sql-wasm.wasm'))
  return wasmBinary
}

// A fresh fake desktop host, installed on the jsdom window.
export async function installFakeBridge(options: Partial<FakeBridgeOptions> = {}): Promise<FakeBridge> {
  const bridge = await createFakeBridge({ wasmBinary: sqlWasmBinary(), ...options })
  bridge.install(window)
  return bridge
}

export function removeFakeBridge(): void {
  delete window.__LUMENDESK_IPC__
}

// Forgets everything the page's services keep between calls, as a reload
// does; what the fake host holds (database, files, secrets) stays.
export function simulateReload(): void {
  resetSettingsStoreForTesting()
  resetPathCacheForTesting()
  resetProviderApiKeysForTesting()
  resetCredentialsForTesting()
  resetAccountCredentialsForTesting()
  resetAccountClientForTesting()
  resetDeviceIdentityForTesting()
  resetDependencyCheckForTesting()
  resetDatabaseForTesting()
  resetFrontendDebugForTesting()
}

export async function resetPage(): Promise<void> {
  await settledSettingsSaves()
  await settledCredentialWrites()
  simulateReload()
  removeFakeBridge()
  localStorage.clear()
  document.documentElement.className = ''
  document.documentElement.removeAttribute('style')
}

// Rows of the settings table, decoded.
export function settingsRows(bridge: FakeBridge): Record<string, unknown> {
  const db = bridge.database()
  if (!db) return {}
  const rows: Record<string, unknown> = {}
  for (const [key, value] of db.exec('SELECT key, value FROM settings')[0]?.values ?? []) {
    rows[String(key)] = JSON.parse(String(value))
  }
  return rows
}
