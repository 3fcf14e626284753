import { removeAllUploads } from '../../storage/uploads'
import { isDesktopShell } from '../../lib/native/bridge'
import { exists, remove } from '../../lib/native/fs'
import { saveRememberedPasswords, saveRemoteBootstrapCache, saveRemoteSession, settledCredentialWrites } from '../../services/account-session/account-credentials'
import { getSessionsDir } from '../../services/paths'
import {
  ACCENT_COLORS,
  BACKGROUND_STYLES,
  createDefaultSettings,
  type ModelProvider,
  type PromptDocumentBackup,
  type Settings,
} from '../../services/settings/model'
import { clearAllSettings, getSettings, saveSettingsAsync, settingsForStorage } from '../../services/settings/store'
import {
  deleteTask,
  deleteTaskMessages,
  listFiles,
  listSessions,
  listTaskMessages,
  listTasks,
  type FileRecord,
  type MessageRecord,
  type SessionRecord,
  type TaskRecord,
} from '../../storage/database'

// The data backup: conversations, tasks, messages, file records and the
// settings in one JSON file; importing restores the settings only.

export interface BackupFile {
  version: 1
  exportedAt: string
  sessions: SessionRecord[]
  tasks: TaskRecord[]
  messages: MessageRecord[]
  files: FileRecord[]
  settings: Record<string, unknown>
}

export const INVALID_BACKUP_MESSAGE = 'Invalid data format'
const LOGIN_FORM_PREFS_KEY = 'nyOrvaneLoginFormPrefs'

export function backupFileName(now: Date = new Date()): string {
  return `lumendesk-backup-${now.toISOString().slice(0, 10)}.json`
}

// The stored form of the settings (no credential members, providers
// without keys), and the login form's preferences without remembered
// passwords.
export function settingsForBackup(settings: Settings): Record<string, unknown> {
  const stored = settingsForStorage(settings)
  const prefs = stored[LOGIN_FORM_PREFS_KEY]
  if (prefs !== undefined) {
    try {
      const decoded: unknown = typeof prefs === 'string' ? JSON.parse(prefs) : prefs
      if (decoded && typeof decoded === 'object' && !Array.isArray(decoded)) {
        const { lastMobile, lastAccount } = decoded as Record<string, unknown>
        stored[LOGIN_FORM_PREFS_KEY] = JSON.stringify({ lastMobile, lastAccount })
      } else {
        delete stored[LOGIN_FORM_PREFS_KEY]
      }
    } catch {
      delete stored[LOGIN_FORM_PREFS_KEY]
    }
  }
  return stored
}

export async function buildBackup(now: Date = new Date()): Promise<BackupFile> {
  const [sessions, tasks, files] = await Promise.all([listSessions(), listTasks(), listFiles()])
  const settings = settingsForBackup(getSettings())
  const messages: MessageRecord[] = []
  for (const task of tasks) messages.push(...(await listTaskMessages(task.id)))
  return { version: 1, exportedAt: now.toISOString(), sessions, tasks, messages, files, settings }
}

export function backupText(backup: BackupFile): string {
  return JSON.stringify(backup, null, 2)
}

// ------------------------------------------------------------------ import

function isRecord(value: unknown): value is Record<string, unknown> {
  return Boolean(value) && typeof value === 'object' && !Array.isArray(value)
}

// Folder paths belong to this machine; the backup's are never taken.
const KEPT_MEMBERS = new Set(['workDir', 'skillsPath', 'mcpConfigPath'])

const CHOICES: Partial<Record<keyof Settings, readonly unknown[]>> = {
  language: ['en-US', 'zh-CN'],
  theme: ['light', 'dark', 'system'],
  backgroundStyle: BACKGROUND_STYLES.map((entry) => entry.id),
  accentColor: ACCENT_COLORS.map((entry) => entry.id),
}

function isStringList(value: unknown): value is string[] {
  return Array.isArray(value) && value.every((entry) => typeof entry === 'string')
}

function importedProviders(value: unknown, current: ModelProvider[]): ModelProvider[] | undefined {
  if (!Array.isArray(value)) return undefined
  const keys = new Map(current.map((provider) => [provider.id, provider.apiKey]))
  const providers: ModelProvider[] = []
  for (const entry of value) {
    if (!isRecord(entry) || typeof entry.id !== 'string' || typeof entry.name !== 'string' || !isStringList(entry.models)) continue
    providers.push({
      id: entry.id,
      name: entry.name,
      // Keys are credentials: the ones this machine holds stay, none comes in.
      apiKey: keys.get(entry.id) ?? '',
      baseUrl: typeof entry.baseUrl === 'string' ? entry.baseUrl : '',
      enabled: entry.enabled !== false,
      models: entry.models,
      icon: typeof entry.icon === 'string' ? entry.icon : entry.name.charAt(0),
      apiKeyUrl: typeof entry.apiKeyUrl === 'string' ? entry.apiKeyUrl : '',
      canDelete: entry.canDelete !== false,
    })
  }
  return providers
}

function importedBackups(value: unknown): PromptDocumentBackup[] | undefined {
  if (!Array.isArray(value)) return undefined
  return value.filter(
    (entry): entry is PromptDocumentBackup =>
      isRecord(entry) &&
      typeof entry.id === 'string' &&
      (entry.kind === 'soul' || entry.kind === 'agents') &&
      typeof entry.content === 'string' &&
      typeof entry.createdAt === 'string',
  )
}

function sameShape(value: unknown, model: unknown): boolean {
  if (model === null) return value === null || typeof value === 'string'
  if (Array.isArray(model)) return Array.isArray(value)
  if (typeof model === 'number') return typeof value === 'number' && Number.isFinite(value)
  return typeof value === typeof model && (typeof model !== 'object' || isRecord(value))
}

// The settings a backup brings: only members the settings object knows,
// each of its type (and, for choices, one of the choices); the rest of the
// current settings stays.
export function settingsFromBackup(source: unknown, current: Settings): Settings {
  if (!isRecord(source)) throw new Error(INVALID_BACKUP_MESSAGE)
  const defaults = createDefaultSettings() as unknown as Record<string, unknown>
  const next = { ...current } as unknown as Record<string, unknown>
  for (const [key, model] of Object.entries(defaults)) {
    if (KEPT_MEMBERS.has(key) || !Object.hasOwn(source, key)) continue
    const value = source[key]
    if (key === 'providers') {
      const providers = importedProviders(value, current.providers)
      if (providers) next.providers = providers
      continue
    }
    if (key === 'promptDocumentBackups') {
      const backups = importedBackups(value)
      if (backups) next.promptDocumentBackups = backups
      continue
    }
    if (key === 'loggingDebugExpiresAt') {
      if (value === null || typeof value === 'string') next[key] = value
      continue
    }
    if (key === 'profile') {
      if (isRecord(value) && typeof value.nickname === 'string' && typeof value.avatar === 'string') {
        next.profile = { nickname: value.nickname, avatar: value.avatar }
      }
      continue
    }
    const choices = CHOICES[key as keyof Settings]
    if (choices ? choices.includes(value) : sameShape(value, model)) next[key] = value
  }
  return next as unknown as Settings
}

export function parseBackup(text: string): { settings?: unknown } {
  const decoded: unknown = JSON.parse(text)
  if (!isRecord(decoded) || !decoded.version || !('tasks' in decoded)) throw new Error(INVALID_BACKUP_MESSAGE)
  return decoded
}

export async function importBackupText(text: string): Promise<void> {
  const backup = parseBackup(text)
  if (backup.settings !== undefined) await saveSettingsAsync(settingsFromBackup(backup.settings, getSettings()))
}

// ------------------------------------------------------------------- clear

export type ClearKind = 'tasks' | 'settings' | 'all'

async function clearWorkspaceFiles(): Promise<void> {
  if (!isDesktopShell()) return
  try {
    const folder = await getSessionsDir()
    if (await exists(folder)) {
      await remove(folder, { recursive: true })
      console.info('[DataSettings] Cleared workspace files:', folder)
    }
  } catch (error) {
    console.warn('[DataSettings] Failed to clear workspace files:', error)
  }
}

async function clearTasks(): Promise<void> {
  await clearWorkspaceFiles()
  await removeAllUploads()
  for (const task of await listTasks()) {
    await deleteTaskMessages(task.id)
    await deleteTask(task.id)
  }
}

// The settings, and with them the account credentials of the protected
// storage, so the next start is signed out.
async function clearSettingsAndAccount(): Promise<void> {
  await clearAllSettings()
  await Promise.all([saveRemoteSession(null), saveRemoteBootstrapCache(null), saveRememberedPasswords({})])
  await settledCredentialWrites()
}

export async function clearData(kind: ClearKind): Promise<void> {
  if (kind === 'tasks' || kind === 'all') await clearTasks()
  if (kind === 'settings' || kind === 'all') await clearSettingsAndAccount()
}
