import { isDesktopShell } from '../../lib/native/bridge'
import { DATABASE_URL, SqlConnection } from '../../lib/native/sql'
import { localServerFetch } from '../local-server'
import { CREDENTIAL_ENTRIES, CREDENTIAL_SETTING_KEYS, readCredentialMap, toStringMap, writeCredential } from '../credentials'
import { parseTimestampMs } from '../db-time'
import { getDataRoot, getMcpConfigPath } from '../paths'
import { EMPTY_PROMPT_DOCUMENT_MESSAGE, loadPromptDocument, savePromptDocument, type PromptDocumentKind } from '../prompt-documents'
import {
  createDefaultSettings,
  DEFAULT_PROVIDERS,
  emitSettingsUpdated,
  type ModelProvider,
  type PromptDocumentBackup,
  type Settings,
} from './model'
import {
  clearProviderApiKeys,
  loadProviderApiKeys,
  providerApiKeysPersistent,
  restoreProviderApiKeys,
  storeProviderApiKeys,
  withoutApiKeys,
} from './provider-keys'

// The one settings object of the interface: loaded from the `settings` table
// (one row per top-level member, the value as JSON), else from the
// local-storage mirror, else from the defaults; cached; saved to both.

export const SETTINGS_MIRROR_KEY = 'lumendesk_settings'
const KEY_STORE_PREFIX = 'lumendesk_'
const LOGIN_FORM_PREFS_KEY = 'nyOrvaneLoginFormPrefs'
const MAX_PROMPT_DOCUMENT_BACKUPS = 20
const UPSERT_ROW = "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ($1, $2, datetime('now'))"

type SettingsRecord = Record<string, unknown>

let settingsCache: Settings | null = null
let connection: Promise<SqlConnection> | null = null
// Set while loading when a stored form still carried a credential, so the
// start-up saves the settings again without it.
let credentialCleanupPending = false

async function database(): Promise<SqlConnection | null> {
  if (!isDesktopShell()) return null
  connection ??= SqlConnection.load(DATABASE_URL)
  try {
    return await connection
  } catch (error) {
    connection = null
    console.error('[Settings] Failed to connect to SQLite:', error)
    return null
  }
}

function localStore(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

// --------------------------------------------------------------- merging

function modelCount(provider: ModelProvider): number {
  return Array.isArray(provider.models) ? provider.models.length : 0
}

// Appends the built-in providers that the stored list lacks, then keeps one
// provider per display name (compared in lower case) at the place of its
// first appearance, preferring a later one only when it has more models.
export function mergeProviders(stored: unknown): ModelProvider[] {
  const list: ModelProvider[] = Array.isArray(stored)
    ? stored.filter((entry): entry is ModelProvider => Boolean(entry) && typeof entry === 'object')
    : []
  for (const builtIn of DEFAULT_PROVIDERS) {
    if (!list.some((entry) => entry.id === builtIn.id)) list.push(structuredClone(builtIn) as ModelProvider)
  }
  const kept: ModelProvider[] = []
  const positionByName = new Map<string, number>()
  for (const provider of list) {
    const name = String(provider.name ?? '').toLowerCase()
    const position = positionByName.get(name)
    if (position === undefined) {
      positionByName.set(name, kept.length)
      kept.push(provider)
    } else if (modelCount(provider) > modelCount(kept[position])) {
      kept[position] = provider
    }
  }
  return kept
}

function withMergedProviders(settings: SettingsRecord): Settings {
  const { providers, legacyKeys } = restoreProviderApiKeys(mergeProviders(settings.providers))
  if (legacyKeys) credentialCleanupPending = true
  settings.providers = providers
  return settings as unknown as Settings
}

// ----------------------------------------------------------- stored forms

// What goes into the rows and the mirror, and what any export of the
// settings must use: no credential members, providers without their API keys
// (the in-memory settings object carries those).
export function settingsForStorage(settings: Settings): SettingsRecord {
  return storedForm(settings, false)
}

// The rows and the mirror keep the providers' API keys while the protected
// storage does not keep them persistently (see provider-keys.ts).
function storedForm(settings: Settings, keepApiKeys: boolean): SettingsRecord {
  const stored: SettingsRecord = { ...(settings as unknown as SettingsRecord) }
  for (const key of CREDENTIAL_SETTING_KEYS) delete stored[key]
  if (!keepApiKeys) stored.providers = withoutApiKeys(stored.providers)
  return stored
}

function writeMirror(settings: Settings): void {
  const store = localStore()
  if (!store) return
  try {
    store.setItem(SETTINGS_MIRROR_KEY, JSON.stringify(storedForm(settings, providerApiKeysPersistent() === false)))
  } catch (error) {
    console.error('[Settings] Failed to save to localStorage:', error)
  }
}

function readMirror(): SettingsRecord | null {
  const store = localStore()
  if (!store) return null
  let text: string | null
  try {
    text = store.getItem(SETTINGS_MIRROR_KEY)
  } catch (error) {
    console.error('[Settings] Failed to load from localStorage:', error)
    return null
  }
  if (text === null) return null
  try {
    const decoded: unknown = JSON.parse(text)
    if (!decoded || typeof decoded !== 'object' || Array.isArray(decoded)) throw new Error('not a settings object')
    const settings: SettingsRecord = { ...createDefaultSettings(), ...(decoded as SettingsRecord) }
    for (const key of CREDENTIAL_SETTING_KEYS) delete settings[key]
    return settings
  } catch (error) {
    console.error('[Settings] Failed to load from localStorage:', error)
    return null
  }
}

// --------------------------------------------------- remembered passwords

function decodePrefs(value: unknown): SettingsRecord | null {
  let decoded = value
  if (typeof value === 'string') {
    try {
      decoded = JSON.parse(value)
    } catch {
      return null
    }
  }
  return decoded && typeof decoded === 'object' && !Array.isArray(decoded) ? (decoded as SettingsRecord) : null
}

// Earlier versions kept remembered login passwords inside the login form's
// preferences. They move into the protected storage, and the preferences
// are written back without them.
async function moveRememberedPasswords(settings: SettingsRecord): Promise<void> {
  const entryText = localStore()?.getItem(KEY_STORE_PREFIX + LOGIN_FORM_PREFS_KEY) ?? null
  const sources = [decodePrefs(settings[LOGIN_FORM_PREFS_KEY]), decodePrefs(entryText)]
  const found: Record<string, string> = {}
  let carried = false
  for (const prefs of sources) {
    if (prefs && 'rememberedPasswords' in prefs) {
      carried = true
      Object.assign(found, toStringMap(prefs.rememberedPasswords))
    }
  }
  if (!carried) return

  if (Object.keys(found).length) {
    const current = await readCredentialMap(CREDENTIAL_ENTRIES.rememberedPasswords)
    await writeCredential(CREDENTIAL_ENTRIES.rememberedPasswords, JSON.stringify({ ...found, ...current }))
  }
  const prefs = sources[1] ?? sources[0] ?? {}
  const stripped = { ...prefs }
  delete stripped.rememberedPasswords
  const text = JSON.stringify(stripped)
  settings[LOGIN_FORM_PREFS_KEY] = text
  await setStoredValue(LOGIN_FORM_PREFS_KEY, text)
  credentialCleanupPending = true
}

// ------------------------------------------------------------------ load

async function loadSettings(): Promise<Settings> {
  const db = await database()
  if (db) {
    try {
      const rows = await db.select<{ key: string; value: string }>('SELECT key, value FROM settings')
      if (rows.length > 0) {
        const settings: SettingsRecord = { ...createDefaultSettings() }
        for (const row of rows) {
          if (CREDENTIAL_SETTING_KEYS.includes(row.key) || row.key === '__proto__') continue
          try {
            settings[row.key] = JSON.parse(row.value)
          } catch {
            // A row that does not decode keeps the default.
          }
        }
        await moveRememberedPasswords(settings)
        return withMergedProviders(settings)
      }
      console.info('[Settings] No settings rows in the database; falling back to localStorage')
    } catch (error) {
      console.error('[Settings] Failed to load from database:', error)
    }
  }

  const mirror = readMirror()
  if (mirror) {
    await moveRememberedPasswords(mirror)
    return withMergedProviders(mirror)
  }

  console.warn('[Settings] Using defaultSettings - no saved settings found in database or localStorage.')
  return withMergedProviders({ ...createDefaultSettings() })
}

let loading: Promise<Settings> | null = null

export async function getSettingsAsync(): Promise<Settings> {
  if (settingsCache) return settingsCache
  // Callers that ask while a load is under way share it.
  loading ??= loadSettings().finally(() => {
    loading = null
  })
  const loaded = await loading
  settingsCache ??= loaded
  return settingsCache
}

export function getSettings(): Settings {
  if (settingsCache) return settingsCache
  const mirror = readMirror()
  if (mirror) {
    settingsCache = withMergedProviders(mirror)
    return settingsCache
  }
  console.warn(
    '[Settings] getSettings() has no loaded settings (initializeSettings has not run or failed, and localStorage holds none); using defaultSettings.',
  )
  return createDefaultSettings()
}

// ------------------------------------------------------------------ save

// Saves are written one after another, and a save that a newer one has
// overtaken while it waited is skipped: settings saved on every keystroke
// reach the database in order, and the rows always end as the newest object.
let writeQueue: Promise<void> = Promise.resolve()
let newestSave = 0

async function settledWriteQueue(): Promise<void> {
  for (;;) {
    const observed = writeQueue
    await observed
    if (observed === writeQueue) return
  }
}

async function writeRows(settings: Settings): Promise<void> {
  const keysProtected = await storeProviderApiKeys(settings.providers)
  const db = await database()
  if (!db) return
  // Every row in one statement: one transaction on disk instead of one per
  // key, and never a save that stopped half-way.
  const values: string[] = []
  for (const [key, value] of Object.entries(storedForm(settings, !keysProtected))) {
    if (value !== undefined) values.push(key, JSON.stringify(value))
  }
  if (values.length === 0) return
  const rows = Array.from({ length: values.length / 2 }, (_, row) => `($${2 * row + 1}, $${2 * row + 2}, datetime('now'))`)
  try {
    await db.execute(`INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ${rows.join(', ')}`, values)
  } catch (error) {
    console.error('[Settings] Failed to save to database:', error)
  }
}

export async function saveSettingsAsync(settings: Settings): Promise<void> {
  settingsCache = settings
  newestSave += 1
  const ticket = newestSave
  const run = writeQueue.then(async () => {
    if (ticket !== newestSave) return false
    await writeRows(settings)
    return true
  })
  writeQueue = run.then(
    () => undefined,
    () => undefined,
  )
  if (!(await run)) {
    // The newer save writes the rows, the mirror and the event.
    await settledWriteQueue()
    return
  }
  if (ticket !== newestSave) return
  writeMirror(settings)
  emitSettingsUpdated(settings)
}

const backgroundSaves = new Set<Promise<void>>()

// A page that edits a copy of the settings saves only what it changed in
// it: the members of `next` that differ from `base` go onto the current
// settings. A copy taken before someone else saved (the language chosen in
// the settings dialog, say) must not write the older values back.
export function saveSettingsChange(base: Settings, next: Settings): Settings {
  const current = getSettings()
  const merged = { ...current } as unknown as SettingsRecord
  const before = base as unknown as SettingsRecord
  for (const [key, value] of Object.entries(next as unknown as SettingsRecord)) {
    if (value !== before[key]) merged[key] = value
  }
  const result = merged as unknown as Settings
  saveSettings(result)
  return result
}

export function saveSettings(settings: Settings): void {
  settingsCache = settings
  writeMirror(settings)
  emitSettingsUpdated(settings)
  const save = saveSettingsAsync(settings)
    .catch((error: unknown) => console.error('[Settings] Failed to save settings:', error))
    .finally(() => backgroundSaves.delete(save))
  backgroundSaves.add(save)
}

// Resolves once the saves that saveSettings started have finished.
export async function settledSettingsSaves(): Promise<void> {
  while (backgroundSaves.size) await Promise.all([...backgroundSaves])
}

export function saveGenTextConfig(providerId: string, modelName: string): void {
  const settings = getSettings()
  settings.genTextProvider = providerId
  settings.genTextModel = modelName
  saveSettings(settings)
}

// --------------------------------------------------------------- start-up

function applyForcedValues(settings: Settings, now: number): void {
  if (settings.defaultSandboxProvider && !settings.sandboxEnabled) {
    console.info('[Settings] Migration: Enabling sandbox because provider is selected:', settings.defaultSandboxProvider)
  }
  settings.defaultSandboxProvider = 'native'
  settings.sandboxEnabled = true

  if (settings.loggingDebugEnabled && settings.loggingDebugExpiresAt) {
    const expiresAt = parseTimestampMs(settings.loggingDebugExpiresAt)
    if (expiresAt === null || expiresAt <= now) {
      settings.loggingDebugEnabled = false
      settings.loggingDebugExpiresAt = null
    }
  }
}

// The default paths and the providers' keys are read at once; the settings
// themselves only once `rowsReady` has settled: start-up passes the move of
// earlier credentials, which removes rows of the settings table and members
// of the mirror.
export async function initializeSettings(rowsReady: Promise<void> = Promise.resolve()): Promise<Settings> {
  const [dataRoot, mcpConfigPath] = await Promise.all([getDataRoot(), getMcpConfigPath(), loadProviderApiKeys(), rowsReady])
  const settings = await getSettingsAsync()

  if (!settings.workDir) settings.workDir = dataRoot
  if (!settings.mcpConfigPath) settings.mcpConfigPath = mcpConfigPath
  if (!settings.skillsPath) settings.skillsPath = settings.workDir + '/skills'
  applyForcedValues(settings, Date.now())
  settingsCache = settings

  const usesDefaultPaths =
    settings.workDir === dataRoot ||
    settings.mcpConfigPath === mcpConfigPath ||
    settings.skillsPath === settings.workDir + '/skills'
  if (usesDefaultPaths || credentialCleanupPending) {
    credentialCleanupPending = false
    await saveSettingsAsync(settings)
  }
  return settings
}

export async function syncSettingsWithBackend(settings?: Settings): Promise<void> {
  const current = settings ?? getSettings()
  try {
    await localServerFetch('/debug/settings', {
      json: {
        debugEnabled: current.loggingDebugEnabled,
        debugExpiresAt: current.loggingDebugExpiresAt,
        debugMaxBytes: current.loggingDebugMaxBytes,
      },
    })
  } catch (error) {
    console.warn('[Settings] Failed to sync logging settings with backend:', error)
  }
}

// ------------------------------------------------------------- key store

// Writes a text under a name of its own: a row of the settings table (the
// text as a JSON string) and the local-storage entry "lumendesk_<key>". The
// loaded settings carry these rows as extra members, so the cached object is
// updated too; otherwise the next save would write the old text back.
export async function setStoredValue(key: string, text: string): Promise<void> {
  if (CREDENTIAL_SETTING_KEYS.includes(key)) {
    console.error(`[Settings] Refusing to store credential ${key} outside the protected storage`)
    return
  }
  const db = await database()
  if (db) {
    try {
      await db.execute(UPSERT_ROW, [key, JSON.stringify(text)])
    } catch (error) {
      console.error(`[Settings] Failed to store ${key} in database:`, error)
    }
  }
  try {
    localStore()?.setItem(KEY_STORE_PREFIX + key, text)
  } catch (error) {
    console.error(`[Settings] Failed to store ${key} in localStorage:`, error)
  }
  if (settingsCache) (settingsCache as unknown as SettingsRecord)[key] = text
}

// The matching read: the local-storage entry only; nothing for a missing
// entry, an empty text, "null" or a text that is not JSON.
export function getStoredValue(key: string): string | null {
  let text: string | null = null
  try {
    text = localStore()?.getItem(KEY_STORE_PREFIX + key) ?? null
  } catch {
    return null
  }
  if (!text || text === 'null') return null
  try {
    JSON.parse(text)
    return text
  } catch {
    return null
  }
}

// ------------------------------------------------------ prompt documents

export async function applyPromptDocumentRevision(
  kind: PromptDocumentKind,
  content: string,
  options: { sourceTaskId?: string } = {},
): Promise<Settings> {
  const settings = getSettings()
  const member = kind === 'soul' ? 'soulMarkdown' : 'agentsMarkdown'
  const text = content.trim()
  if (!text) throw new Error(EMPTY_PROMPT_DOCUMENT_MESSAGE)

  const previous = await loadPromptDocument(kind, settings[member])
  const now = new Date()
  const backup: PromptDocumentBackup = {
    id: `${kind}-${now.getTime()}`,
    kind,
    content: previous,
    createdAt: now.toISOString(),
    ...(options.sourceTaskId ? { sourceTaskId: options.sourceTaskId } : {}),
  }
  const backups = Array.isArray(settings.promptDocumentBackups) ? settings.promptDocumentBackups : []
  settings.promptDocumentBackups = [backup, ...backups].slice(0, MAX_PROMPT_DOCUMENT_BACKUPS)

  settings[member] = await savePromptDocument(kind, text)
  saveSettings(settings)
  return settings
}

// ------------------------------------------------------------------ clear

export async function clearAllSettings(): Promise<void> {
  const db = await database()
  if (db) {
    try {
      await db.execute('DELETE FROM settings')
    } catch (error) {
      console.error('[Settings] Failed to clear database settings:', error)
    }
  }
  try {
    const store = localStore()
    if (store) {
      const names: string[] = []
      for (let index = 0; index < store.length; index += 1) {
        const name = store.key(index)
        if (name?.startsWith('lumendesk')) names.push(name)
      }
      for (const name of names) store.removeItem(name)
    }
  } catch (error) {
    console.error('[Settings] Failed to clear localStorage settings:', error)
  }
  settingsCache = null
  await clearProviderApiKeys()
}

export function resetSettingsStoreForTesting(): void {
  settingsCache = null
  writeQueue = Promise.resolve()
  newestSave = 0
  connection = null
  loading = null
  credentialCleanupPending = false
}
