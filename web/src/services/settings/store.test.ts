import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeBridge } from '../../test/fake-bridge'
import { installFakeBridge, resetPage, settingsRows, simulateReload } from '../../test/native'
import { CREDENTIAL_ENTRIES } from '../credentials'
import { DEFAULT_PROVIDERS, defaultSettings, SETTINGS_UPDATED_EVENT, type ModelProvider, type Settings } from './model'
import {
  applyPromptDocumentRevision,
  clearAllSettings,
  getSettings,
  getSettingsAsync,
  getStoredValue,
  initializeSettings,
  mergeProviders,
  saveSettings,
  saveSettingsAsync,
  setStoredValue,
  SETTINGS_MIRROR_KEY,
  settledSettingsSaves,
  syncSettingsWithBackend,
} from './store'

const HOME = '/home/ann'
const DATA_ROOT = `${HOME}/.lumendesk`

async function putRows(bridge: FakeBridge, rows: Record<string, unknown>) {
  const { SqlConnection } = await import('../../lib/native/sql')
  const db = await SqlConnection.load()
  for (const [key, value] of Object.entries(rows)) {
    await db.execute('INSERT OR REPLACE INTO settings (key, value) VALUES ($1, $2)', [key, JSON.stringify(value)])
  }
  void bridge
}

function provider(id: string, name: string, models: string[], apiKey = ''): ModelProvider {
  return { id, name, apiKey, baseUrl: '', enabled: true, models, icon: name[0], apiKeyUrl: '', canDelete: true }
}

let fake: FakeBridge

beforeEach(async () => {
  vi.spyOn(console, 'info').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  fake = await installFakeBridge({ home: HOME })
})

afterEach(resetPage)

describe('loading', () => {
  it('starts a fresh installation from the defaults, with the paths filled and saved as rows', async () => {
    const settings = await initializeSettings()
    expect(settings).toMatchObject({
      workDir: DATA_ROOT,
      mcpConfigPath: `${DATA_ROOT}/mcp.json`,
      skillsPath: `${DATA_ROOT}/skills`,
      defaultSandboxProvider: 'native',
      sandboxEnabled: true,
      theme: 'system',
    })
    const rows = settingsRows(fake)
    expect(Object.keys(rows)).toEqual(Object.keys(defaultSettings))
    expect(rows.workDir).toBe(DATA_ROOT)
    expect(JSON.parse(localStorage.getItem(SETTINGS_MIRROR_KEY) ?? '{}').workDir).toBe(DATA_ROOT)
  })

  it('prefers database rows over the mirror, and the mirror over the defaults', async () => {
    localStorage.setItem(SETTINGS_MIRROR_KEY, JSON.stringify({ theme: 'light', accentColor: 'red' }))
    expect((await getSettingsAsync()).theme).toBe('light')

    simulateReload()
    await putRows(fake, { theme: 'dark' })
    const settings = await getSettingsAsync()
    expect(settings.theme).toBe('dark')
    expect(settings.accentColor).toBe('orange')
  })

  // Start-up passes the move of earlier credentials, which removes rows: the
  // load reads the rows only after it, the paths and keys meanwhile.
  it('reads the rows only once the given step has settled, the paths and keys before', async () => {
    await putRows(fake, { theme: 'dark' })
    let settle = () => {}
    const step = new Promise<void>((resolve) => (settle = resolve))
    const loading = initializeSettings(step)
    await new Promise((resolve) => setTimeout(resolve, 20))
    const early = fake.calls.map((call) => call.command)
    expect(early).toEqual(expect.arrayContaining(['plugin:path|resolve_directory', 'plugin:secrets|get']))
    expect(early).not.toContain('plugin:sql|select')
    await putRows(fake, { theme: 'light' })
    settle()
    const settings = await loading
    expect(settings.theme).toBe('light')
  })

  it('counts key-store rows alone as stored settings: defaults plus those members', async () => {
    localStorage.setItem(SETTINGS_MIRROR_KEY, JSON.stringify({ theme: 'light' }))
    await putRows(fake, { setupCompleted: 'true' })
    const settings = (await getSettingsAsync()) as Settings & Record<string, unknown>
    expect(settings.theme).toBe('system')
    expect(settings.setupCompleted).toBe('true')
  })

  it('skips rows that do not decode and credential rows left by earlier data', async () => {
    const { SqlConnection } = await import('../../lib/native/sql')
    const db = await SqlConnection.load()
    await db.execute("INSERT INTO settings (key, value) VALUES ('theme', '{broken')")
    await db.execute("INSERT INTO settings (key, value) VALUES ('accentColor', '\"blue\"')")
    await db.execute("INSERT INTO settings (key, value) VALUES ('nyOrvaneSession', '{\"token\":\"secret\"}')")
    await db.execute("INSERT INTO settings (key, value) VALUES ('nyOrvaneBootstrap', '{\"keys\":[\"k\"]}')")
    const settings = (await getSettingsAsync()) as Settings & Record<string, unknown>
    expect(settings.theme).toBe('system')
    expect(settings.accentColor).toBe('blue')
    expect(settings).not.toHaveProperty('nyOrvaneSession')
    expect(settings).not.toHaveProperty('nyOrvaneBootstrap')

    await saveSettingsAsync(settings)
    expect(localStorage.getItem(SETTINGS_MIRROR_KEY)).not.toContain('secret')
  })

  it('drops credential members of an earlier mirror', async () => {
    localStorage.setItem(
      SETTINGS_MIRROR_KEY,
      JSON.stringify({ theme: 'dark', nyOrvaneSession: '{"token":"s"}', nyOrvaneBootstrap: '{}' }),
    )
    const settings = await getSettingsAsync()
    expect(settings.theme).toBe('dark')
    expect(settings).not.toHaveProperty('nyOrvaneSession')
  })

  it('falls back to the mirror when the database cannot be opened, and tries again next time', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    localStorage.setItem(SETTINGS_MIRROR_KEY, JSON.stringify({ theme: 'light' }))
    fake.override('plugin:sql|load', () => {
      throw 'unable to open database file'
    })
    expect((await getSettingsAsync()).theme).toBe('light')
    expect(console.error).toHaveBeenCalledWith('[Settings] Failed to connect to SQLite:', expect.anything())

    fake.override('plugin:sql|load', null)
    simulateReload()
    await putRows(fake, { theme: 'dark' })
    expect((await getSettingsAsync()).theme).toBe('dark')
  })

  it('works from the mirror alone in a plain browser', async () => {
    delete window.__LUMENDESK_IPC__
    const settings = await initializeSettings()
    expect(settings.workDir).toBe('~/.lumendesk')
    expect(settings.skillsPath).toBe('~/.lumendesk/skills')
    expect(JSON.parse(localStorage.getItem(SETTINGS_MIRROR_KEY) ?? '{}').workDir).toBe('~/.lumendesk')
  })

  it('hands out copies of the defaults, never the defaults themselves', async () => {
    const uncached = getSettings()
    uncached.profile.nickname = 'changed'
    const loaded = await getSettingsAsync()
    loaded.providers[0].name = 'changed'
    expect(defaultSettings.profile.nickname).toBe('Guest User')
    expect(defaultSettings.providers[0].name).toBe('OpenRouter')
    expect(getSettings()).toBe(loaded)
  })
})

describe('values forced at start', () => {
  it.each([
    ['a past expiry', true, '2020-01-01T00:00:00.000Z', false, null],
    ['an invalid expiry', true, 'soon', false, null],
    ['a future expiry', true, '2999-01-01T00:00:00.000Z', true, '2999-01-01T00:00:00.000Z'],
    ['no expiry (switched on by hand)', true, null, true, null],
  ])('debug logging with %s', async (_case, enabled, expiresAt, wantEnabled, wantExpiresAt) => {
    await putRows(fake, { loggingDebugEnabled: enabled, loggingDebugExpiresAt: expiresAt })
    const settings = await initializeSettings()
    expect(settings.loggingDebugEnabled).toBe(wantEnabled)
    expect(settings.loggingDebugExpiresAt).toBe(wantExpiresAt)
  })

  it('brings a stored sandbox provider back to native with the sandbox on', async () => {
    await putRows(fake, { defaultSandboxProvider: 'codex', sandboxEnabled: false })
    const settings = await initializeSettings()
    expect(settings.defaultSandboxProvider).toBe('native')
    expect(settings.sandboxEnabled).toBe(true)
    expect(console.info).toHaveBeenCalledWith('[Settings] Migration: Enabling sandbox because provider is selected:', 'codex')
  })

  it('keeps paths the user chose', async () => {
    await putRows(fake, { workDir: '/data/work', mcpConfigPath: '/data/mcp.json', skillsPath: '/data/skills' })
    const settings = await initializeSettings()
    expect(settings).toMatchObject({ workDir: '/data/work', mcpConfigPath: '/data/mcp.json', skillsPath: '/data/skills' })
  })
})

describe('provider merge', () => {
  const builtIn = (id: string) => structuredClone(DEFAULT_PROVIDERS.find((entry) => entry.id === id)!)

  it.each([
    ['a custom entry with more models replaces the built-in at its place', ['a', 'b', 'c'], 'custom'],
    ['a custom entry with as many models leaves the built-in', ['a', 'b'], 'openrouter'],
  ])('%s', (_case, models, keptId) => {
    const merged = mergeProviders([builtIn('openrouter'), provider('custom', 'openROUTER', models)])
    expect(merged[0].id).toBe(keptId)
    expect(merged.filter((entry) => entry.name.toLowerCase() === 'openrouter')).toHaveLength(1)
  })

  it('appends the built-in entries a stored list lacks, at the end', () => {
    const merged = mergeProviders([provider('mine', 'Mine', ['m'])])
    expect(merged.map((entry) => entry.id)).toEqual(['mine', ...DEFAULT_PROVIDERS.map((entry) => entry.id)])
    const withoutVelqo = mergeProviders(DEFAULT_PROVIDERS.filter((entry) => entry.id !== 'velqo'))
    expect(withoutVelqo.at(-1)?.id).toBe('velqo')
  })

  it('is applied when loading', async () => {
    await putRows(fake, { providers: [provider('mine', 'Mine', ['m'])] })
    const settings = await getSettingsAsync()
    expect(settings.providers.map((entry) => entry.id)).toEqual(['mine', ...DEFAULT_PROVIDERS.map((entry) => entry.id)])
  })
})

describe('saving', () => {
  it('writes one row per member, the mirror, and announces the whole object', async () => {
    const settings = await initializeSettings()
    const events: Settings[] = []
    window.addEventListener(SETTINGS_UPDATED_EVENT, (event) => events.push((event as CustomEvent<Settings>).detail))
    settings.theme = 'dark'
    await saveSettingsAsync(settings)
    expect(settingsRows(fake).theme).toBe('dark')
    expect(JSON.parse(localStorage.getItem(SETTINGS_MIRROR_KEY) ?? '{}').theme).toBe('dark')
    expect(events.at(-1)).toBe(settings)
  })

  it('writes the mirror at once and the rows in the background', async () => {
    const settings = await initializeSettings()
    settings.accentColor = 'green'
    saveSettings(settings)
    expect(JSON.parse(localStorage.getItem(SETTINGS_MIRROR_KEY) ?? '{}').accentColor).toBe('green')
    await vi.waitFor(() => expect(settingsRows(fake).accentColor).toBe('green'))
  })

  it('keeps the mirror and cache when a row fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const settings = await initializeSettings()
    fake.override('plugin:sql|execute', () => {
      throw 'database is locked'
    })
    settings.theme = 'light'
    await saveSettingsAsync(settings)
    expect(console.error).toHaveBeenCalledWith('[Settings] Failed to save to database:', expect.anything())
    expect(JSON.parse(localStorage.getItem(SETTINGS_MIRROR_KEY) ?? '{}').theme).toBe('light')
    expect(getSettings().theme).toBe('light')
  })

  it('keeps provider API keys in the protected storage only', async () => {
    const settings = await initializeSettings()
    settings.providers[0].apiKey = 'sk-secret-1'
    await saveSettingsAsync(settings)

    expect(JSON.stringify(settingsRows(fake))).not.toContain('sk-secret-1')
    expect(localStorage.getItem(SETTINGS_MIRROR_KEY)).not.toContain('sk-secret-1')
    expect(JSON.parse(fake.secrets.get(CREDENTIAL_ENTRIES.providerApiKeys) ?? '{}')).toEqual({ openrouter: 'sk-secret-1' })

    simulateReload()
    expect((await initializeSettings()).providers[0].apiKey).toBe('sk-secret-1')
  })

  it('moves API keys that earlier data stored in the rows into the protected storage', async () => {
    await putRows(fake, { providers: [provider('mine', 'Mine', ['m'], 'sk-old')] })
    const settings = await initializeSettings()
    expect(settings.providers[0].apiKey).toBe('sk-old')
    expect(JSON.stringify(settingsRows(fake))).not.toContain('sk-old')
    expect(fake.secrets.get(CREDENTIAL_ENTRIES.providerApiKeys)).toContain('sk-old')
  })

  it('keeps API keys in the rows over restarts while the protected storage keeps them for the session only', async () => {
    await resetPage()
    fake = await installFakeBridge({ home: HOME, persistentSecrets: false })
    await putRows(fake, { providers: [provider('mine', 'Mine', ['m'], 'sk-old')] })
    const restart = async () => {
      await settledSettingsSaves()
      fake.secrets.clear() // what the host kept in memory ends with the program
      simulateReload()
      return initializeSettings()
    }

    const first = await initializeSettings()
    expect(first.providers[0].apiKey).toBe('sk-old')
    first.providers[1].apiKey = 'sk-typed'
    await saveSettingsAsync(first)
    for (let round = 0; round < 2; round++) {
      const settings = await restart()
      expect(settings.providers.map((entry) => entry.apiKey).slice(0, 2)).toEqual(['sk-old', 'sk-typed'])
      expect(JSON.stringify(settingsRows(fake))).toContain('sk-old')
    }
  })

  it('forgets a provider key the user removed', async () => {
    const settings = await initializeSettings()
    settings.providers[1].apiKey = 'sk-x'
    await saveSettingsAsync(settings)
    settings.providers[1].apiKey = ''
    await saveSettingsAsync(settings)
    expect(fake.secrets.has(CREDENTIAL_ENTRIES.providerApiKeys)).toBe(false)
  })
})

describe('key store', () => {
  it('writes the row as a JSON string and the local-storage entry as given', async () => {
    await initializeSettings()
    await setStoredValue('setupCompleted', 'true')
    expect(settingsRows(fake).setupCompleted).toBe('true')
    expect(localStorage.getItem('lumendesk_setupCompleted')).toBe('true')
  })

  it('keeps the cached member current, so a later save does not write the old text back', async () => {
    await putRows(fake, { nyOrvaneLoginFormPrefs: '{"lastMobile":"1"}' })
    const settings = await initializeSettings()
    await setStoredValue('nyOrvaneLoginFormPrefs', '{"lastMobile":"2"}')
    await saveSettingsAsync(settings)
    expect(settingsRows(fake).nyOrvaneLoginFormPrefs).toBe('{"lastMobile":"2"}')
  })

  it.each([
    ['a missing entry', null, null],
    ['an empty text', '', null],
    ['the text null', 'null', null],
    ['text that is not JSON', '{oops', null],
    ['a JSON text', '{"lastAccount":"ann"}', '{"lastAccount":"ann"}'],
  ])('reads %s as %s', (_case, stored, expected) => {
    if (stored !== null) localStorage.setItem('lumendesk_nyOrvaneLoginFormPrefs', stored)
    expect(getStoredValue('nyOrvaneLoginFormPrefs')).toBe(expected)
  })

  it('refuses to put credentials into the key store', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await setStoredValue('nyOrvaneSession', '{"token":"t"}')
    expect(localStorage.getItem('lumendesk_nyOrvaneSession')).toBeNull()
    expect(settingsRows(fake)).not.toHaveProperty('nyOrvaneSession')
  })

  it('moves remembered passwords of earlier login preferences into the protected storage', async () => {
    const earlier = JSON.stringify({ lastMobile: '139', lastAccount: 'ann', rememberedPasswords: { ann: 'pw-1' } })
    await putRows(fake, { nyOrvaneLoginFormPrefs: earlier })
    localStorage.setItem('lumendesk_nyOrvaneLoginFormPrefs', earlier)

    await initializeSettings()

    expect(JSON.parse(fake.secrets.get(CREDENTIAL_ENTRIES.rememberedPasswords) ?? '{}')).toEqual({ ann: 'pw-1' })
    const stripped = { lastMobile: '139', lastAccount: 'ann' }
    expect(JSON.parse(settingsRows(fake).nyOrvaneLoginFormPrefs as string)).toEqual(stripped)
    expect(JSON.parse(localStorage.getItem('lumendesk_nyOrvaneLoginFormPrefs') ?? '')).toEqual(stripped)
    expect(localStorage.getItem(SETTINGS_MIRROR_KEY)).not.toContain('pw-1')
  })
})

describe('prompt-document revision', () => {
  it('backs up the current text, keeps the newest 20 and writes the new document', async () => {
    const settings = await initializeSettings()
    settings.promptDocumentBackups = Array.from({ length: 20 }, (_, index) => ({
      id: `soul-${index}`,
      kind: 'soul' as const,
      content: `old ${index}`,
      createdAt: new Date(index).toISOString(),
    }))
    fake.files.put(`${DATA_ROOT}/SOUL.md`, 'current soul\n')

    const saved = await applyPromptDocumentRevision('soul', '  new soul  ', { sourceTaskId: 'task-1' })

    expect(saved.soulMarkdown).toBe('new soul')
    expect(fake.files.readText(`${DATA_ROOT}/SOUL.md`)).toBe('new soul\n')
    expect(saved.promptDocumentBackups).toHaveLength(20)
    expect(saved.promptDocumentBackups[0]).toMatchObject({ kind: 'soul', content: 'current soul', sourceTaskId: 'task-1' })
    expect(saved.promptDocumentBackups[0].id).toMatch(/^soul-\d+$/)
    expect(saved.promptDocumentBackups.at(-1)?.id).toBe('soul-18')
    await vi.waitFor(() => expect(settingsRows(fake).soulMarkdown).toBe('new soul'))
  })

  it('refuses empty content', async () => {
    await initializeSettings()
    await expect(applyPromptDocumentRevision('agents', ' \n ')).rejects.toThrow('Prompt document content cannot be empty')
  })
})

describe('clearing and syncing', () => {
  it('deletes every row and lumendesk entry, and the next start begins from the defaults', async () => {
    const settings = await initializeSettings()
    settings.theme = 'dark'
    settings.providers[0].apiKey = 'sk-1'
    await saveSettingsAsync(settings)
    await setStoredValue('setupCompleted', 'true')
    localStorage.setItem('lumendesk_device_id', 'device')
    localStorage.setItem('other', 'kept')

    await clearAllSettings()

    expect(settingsRows(fake)).toEqual({})
    expect(Object.keys(localStorage)).toEqual(['other'])
    expect(fake.secrets.has(CREDENTIAL_ENTRIES.providerApiKeys)).toBe(false)
    simulateReload()
    expect((await initializeSettings()).theme).toBe('system')
  })

  it('posts the logging switches and tolerates a server that is not running', async () => {
    const fetchMock = vi.fn<typeof fetch>().mockResolvedValue(new Response('{}'))
    vi.stubGlobal('fetch', fetchMock)
    const settings = await initializeSettings()
    settings.loggingDebugEnabled = true
    settings.loggingDebugExpiresAt = '2999-01-01T00:00:00.000Z'
    await syncSettingsWithBackend(settings)
    const [url, init] = fetchMock.mock.calls[0]
    expect(url).toBe('http://localhost:2620/debug/settings')
    expect(init?.method).toBe('POST')
    expect(new Headers(init?.headers).get('Content-Type')).toBe('application/json')
    expect(JSON.parse(String(init?.body))).toEqual({
      debugEnabled: true,
      debugExpiresAt: '2999-01-01T00:00:00.000Z',
      debugMaxBytes: 104857600,
    })

    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'))
    await expect(syncSettingsWithBackend(settings)).resolves.toBeUndefined()
    expect(console.warn).toHaveBeenCalledWith('[Settings] Failed to sync logging settings with backend:', expect.any(TypeError))
    vi.unstubAllGlobals()
  })
})
