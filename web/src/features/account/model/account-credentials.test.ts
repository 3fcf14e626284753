import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeBridge } from '../../../test/fake-bridge'
import { FakeLocalApi, fakeFetch } from '../../../test/fake-local-api'
import { installFakeBridge, resetPage, settingsRows, simulateReload } from '../../../test/native'
import { SETTINGS_MIRROR_KEY, initializeSettings, setStoredValue } from '../../../services/settings/store'
import {
  getBootstrapCache,
  getStoredSession,
  loadAccountCredentials,
  moveEarlierAccountCredentials,
  settledCredentialWrites,
} from '../../../services/account-session/account-credentials'
import { fetchClientBootstrap, loginWithPassword, sessionFromTokens } from '../api/client'
import { deviceIdentity, DEVICE_ID_KEY, resetDeviceIdentityForTesting } from '../api/device-identity'
import { getLoginFormPrefs, getRememberedPassword, saveLastPasswordLogin, saveLastPhoneLoginMobile } from './login-form-prefs'

let bridge: FakeBridge
let api: FakeLocalApi

beforeEach(async () => {
  bridge = await installFakeBridge()
  api = new FakeLocalApi()
  vi.stubGlobal('fetch', fakeFetch(api))
  for (const method of ['log', 'info', 'warn'] as const) vi.spyOn(console, method).mockImplementation(() => undefined)
})

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

// What start-up does before the provider mounts: the settings load begins
// during the move and reads its rows once the move is done.
async function start() {
  const moved = moveEarlierAccountCredentials()
  await initializeSettings(moved)
  await moved
  await loadAccountCredentials()
}

async function putRow(key: string, value: string) {
  await bridge.invoke('plugin:sql|load', { db: 'sqlite:lumendesk.db' })
  await bridge.invoke('plugin:sql|execute', {
    db: 'sqlite:lumendesk.db',
    query: 'INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)',
    values: [key, value],
  })
}

function everythingOutsideProtectedStorage(): string {
  const local = Object.keys(localStorage).map((key) => `${key}=${localStorage.getItem(key)}`)
  return JSON.stringify({ rows: settingsRows(bridge), local })
}

describe('account credentials', () => {
  it('moves copies that earlier data left in the key store into the protected storage, once', async () => {
    const session = sessionFromTokens(api.issueTokens('reader'))
    const bootstrap = { fetchedAt: 5, stale: false, data: { models: { api_keys: ['sk-old'] } } }
    // The key store wrote texts; its rows hold them as JSON strings.
    await putRow('nyOrvaneSession', JSON.stringify(JSON.stringify(session)))
    await putRow('language', JSON.stringify('en-US'))
    localStorage.setItem('lumendesk_nyOrvaneBootstrap', JSON.stringify(bootstrap))
    localStorage.setItem(SETTINGS_MIRROR_KEY, JSON.stringify({ language: 'en-US', nyOrvaneSession: session }))

    await start()
    expect(getStoredSession()).toEqual(session)
    expect(getBootstrapCache()).toEqual(bootstrap)
    expect(JSON.parse(bridge.secrets.get('nyOrvaneSession')!)).toEqual(session)
    expect(JSON.parse(bridge.secrets.get('nyOrvaneBootstrap')!)).toEqual(bootstrap)
    const outside = everythingOutsideProtectedStorage()
    expect(outside).not.toContain(session.accessToken)
    expect(outside).not.toContain('sk-old')
    expect(settingsRows(bridge).language).toBe('en-US')

    // A copy that turns up later does not replace what the protected storage holds.
    await putRow('nyOrvaneSession', JSON.stringify({ ...session, accessToken: 'stale' }))
    simulateReload()
    await start()
    expect(getStoredSession()!.accessToken).toBe(session.accessToken)
    expect(settingsRows(bridge).nyOrvaneSession).toBeUndefined()
  })

  it('keeps session, model keys and remembered passwords only in the protected storage, across a reload', async () => {
    await start()
    await loginWithPassword({ account: 'reader', password: 'correct horse' })
    await fetchClientBootstrap()
    await saveLastPasswordLogin({ account: ' reader ', password: 'correct horse', rememberPassword: true })
    await saveLastPhoneLoginMobile(' 13800138000 ')
    await settledCredentialWrites()
    const token = getStoredSession()!.accessToken

    const outside = everythingOutsideProtectedStorage()
    for (const secret of [token, getStoredSession()!.refreshToken, 'sk-fake-model-key', 'correct horse']) expect(outside).not.toContain(secret)
    expect(JSON.parse(localStorage.getItem('lumendesk_nyOrvaneLoginFormPrefs')!)).toEqual({ lastMobile: '13800138000', lastAccount: 'reader' })

    simulateReload()
    await start()
    expect(getStoredSession()!.accessToken).toBe(token)
    expect(getBootstrapCache()!.data.models!.api_keys).toEqual(['sk-fake-model-key'])
    expect(getLoginFormPrefs()).toEqual({ lastMobile: '13800138000', lastAccount: 'reader', rememberedPasswords: { reader: 'correct horse' } })

    await saveLastPasswordLogin({ account: 'reader', password: 'correct horse', rememberPassword: false })
    expect(getRememberedPassword('reader')).toBe('')
    await settledCredentialWrites()
    expect(bridge.secrets.has('nyOrvaneRememberedPasswords')).toBe(false)
  })

  it('moves remembered passwords out of stored login preferences', async () => {
    await setStoredValue('nyOrvaneLoginFormPrefs', JSON.stringify({ lastAccount: 'reader', rememberedPasswords: { reader: 'pw' } }))
    simulateReload()
    await start()
    expect(getRememberedPassword(' reader')).toBe('pw')
    expect(everythingOutsideProtectedStorage()).not.toContain('rememberedPasswords')
  })

  it('gives the device a "lumendesk-" id once and reuses it', () => {
    const first = deviceIdentity().device_id
    expect(first).toMatch(/^lumendesk-[0-9a-f-]{36}$/)
    expect(localStorage.getItem(DEVICE_ID_KEY)).toBe(first)
    resetDeviceIdentityForTesting()
    expect(deviceIdentity().device_id).toBe(first)
  })
})
