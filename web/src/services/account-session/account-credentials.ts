import { isDesktopShell } from '../../lib/native/bridge'
import { DATABASE_URL, SqlConnection } from '../../lib/native/sql'
import {
  CREDENTIAL_ENTRIES,
  deleteCredential,
  readCredential,
  readCredentialMap,
  writeCredential,
  type CredentialEntry,
} from '../credentials'
import { SETTINGS_MIRROR_KEY } from '../settings/store'
import type { NyOrvaneBootstrapCache, NyOrvaneSession } from './types'

// The account session, the cached bootstrap (with its model keys) and the
// remembered login passwords: kept in the protected storage, loaded into
// memory once at start-up (before the account provider mounts) and served
// from memory afterwards.
//
// Start-up runs `moveEarlierAccountCredentials` before the settings load
// (which rewrites the settings mirror without credential members) and
// `loadAccountCredentials` after it (the settings load moves remembered
// passwords out of the login form's preferences).

const KEY_STORE_PREFIX = 'lumendesk_'
type MovedEntry = typeof CREDENTIAL_ENTRIES.session | typeof CREDENTIAL_ENTRIES.bootstrap
const MOVED_ENTRIES: readonly MovedEntry[] = [CREDENTIAL_ENTRIES.session, CREDENTIAL_ENTRIES.bootstrap]

let session: NyOrvaneSession | null = null
let bootstrap: NyOrvaneBootstrapCache | null = null
let rememberedPasswords: Record<string, string> = {}

// Writes of one entry reach the storage in the order they were made, so a
// clear that follows a save is never overtaken by it.
const pendingWrites = new Map<CredentialEntry, Promise<unknown>>()

// Whether the protected storage keeps the signed-in session beyond this
// run of the program, as its last write told; null until one did. Without
// a keyring the session is never written anywhere in the clear: the user
// signs in again at the next start and is told so.
let sessionKept: boolean | null = null
const sessionKeptListeners = new Set<() => void>()

export function sessionKeptAcrossRestarts(): boolean | null {
  return sessionKept
}

export function subscribeSessionKept(listener: () => void): () => void {
  sessionKeptListeners.add(listener)
  return () => sessionKeptListeners.delete(listener)
}

function queueWrite(name: CredentialEntry, value: string | null): Promise<void> {
  const previous = pendingWrites.get(name) ?? Promise.resolve()
  const next: Promise<void> = previous
    .catch(() => undefined)
    .then(async () => {
      if (value === null) {
        await deleteCredential(name)
        return
      }
      const kept = await writeCredential(name, value)
      if (name === CREDENTIAL_ENTRIES.session && kept !== sessionKept) {
        sessionKept = kept
        for (const listener of [...sessionKeptListeners]) listener()
      }
    })
  pendingWrites.set(name, next)
  void next.finally(() => {
    if (pendingWrites.get(name) === next) pendingWrites.delete(name)
  })
  return next
}

function isRecord(value: unknown): value is Record<string, unknown> {
  return Boolean(value) && typeof value === 'object' && !Array.isArray(value)
}

// A stored value may be the object itself or (as the key store writes it) a
// JSON text of it, possibly encoded once more.
function decodeStored(value: unknown): Record<string, unknown> | null {
  let current = value
  for (let depth = 0; depth < 3 && typeof current === 'string'; depth += 1) {
    try {
      current = JSON.parse(current)
    } catch {
      return null
    }
  }
  return isRecord(current) ? current : null
}

function asSession(value: unknown): NyOrvaneSession | null {
  const candidate = decodeStored(value)
  if (!candidate || typeof candidate.accessToken !== 'string' || typeof candidate.refreshToken !== 'string') return null
  return {
    accessToken: candidate.accessToken,
    refreshToken: candidate.refreshToken,
    tokenType: typeof candidate.tokenType === 'string' ? candidate.tokenType : '',
    expiresAt: Number(candidate.expiresAt) || 0,
    refreshExpiresAt: Number(candidate.refreshExpiresAt) || 0,
    user: isRecord(candidate.user) ? candidate.user : {},
  }
}

function asBootstrap(value: unknown): NyOrvaneBootstrapCache | null {
  const candidate = decodeStored(value)
  if (!candidate || !isRecord(candidate.data)) return null
  return { fetchedAt: Number(candidate.fetchedAt) || 0, stale: candidate.stale === true, data: candidate.data }
}

const VALIDATORS: Record<MovedEntry, (value: unknown) => object | null> = {
  [CREDENTIAL_ENTRIES.session]: asSession,
  [CREDENTIAL_ENTRIES.bootstrap]: asBootstrap,
}

function localStore(): Storage | null {
  try {
    return typeof localStorage === 'undefined' ? null : localStorage
  } catch {
    return null
  }
}

// ------------------------------------------------------ earlier copies

interface LegacyCopies {
  found: Partial<Record<MovedEntry, unknown>>
  rows: MovedEntry[]
}

async function readLegacyRows(db: SqlConnection | null): Promise<LegacyCopies> {
  const copies: LegacyCopies = { found: {}, rows: [] }
  if (!db) return copies
  const rows = await db.select<{ key: string; value: string }>('SELECT key, value FROM settings WHERE key IN ($1, $2)', [
    ...MOVED_ENTRIES,
  ])
  for (const row of rows) {
    const name = row.key as MovedEntry
    copies.rows.push(name)
    copies.found[name] = row.value
  }
  return copies
}

// Earlier data kept the session and the bootstrap in the key store (rows of
// the settings table, local-storage entries, members of the settings
// mirror). Each is moved once into the protected storage, unless that
// already holds one, and then removed everywhere.
export async function moveEarlierAccountCredentials(): Promise<void> {
  try {
    await moveLegacyCopies()
  } catch (error) {
    console.error('[ny-orvane] Failed to move earlier credentials:', error)
  }
}

async function moveLegacyCopies(): Promise<void> {
  let db: SqlConnection | null = null
  if (isDesktopShell()) {
    try {
      db = await SqlConnection.load(DATABASE_URL)
    } catch (error) {
      console.error('[ny-orvane] Failed to open the database for the credential move:', error)
    }
  }
  const copies = await readLegacyRows(db).catch((error: unknown) => {
    console.error('[ny-orvane] Failed to read earlier credential rows:', error)
    return { found: {}, rows: [] } as LegacyCopies
  })

  const store = localStore()
  let mirror: Record<string, unknown> | null = null
  let mirrorCarried = false
  try {
    mirror = decodeStored(store?.getItem(SETTINGS_MIRROR_KEY) ?? null)
  } catch {
    mirror = null
  }
  const entries: MovedEntry[] = []
  for (const name of MOVED_ENTRIES) {
    const entryText = store?.getItem(KEY_STORE_PREFIX + name) ?? null
    if (entryText !== null) entries.push(name)
    if (mirror && name in mirror) mirrorCarried = true
    const candidates = [copies.found[name], entryText, mirror?.[name]]
    const moved = candidates.map(VALIDATORS[name]).find((value) => value !== null)
    if (!moved) continue
    if ((await readCredential(name)) !== null) continue
    await writeCredential(name, JSON.stringify(moved))
    console.info(`[ny-orvane] Moved ${name} into the protected storage`)
  }

  if (db && copies.rows.length) {
    try {
      await db.execute('DELETE FROM settings WHERE key IN ($1, $2)', [...MOVED_ENTRIES])
    } catch (error) {
      console.error('[ny-orvane] Failed to remove earlier credential rows:', error)
    }
  }
  try {
    for (const name of entries) store?.removeItem(KEY_STORE_PREFIX + name)
    if (store && mirror && mirrorCarried) {
      for (const name of MOVED_ENTRIES) delete mirror[name]
      store.setItem(SETTINGS_MIRROR_KEY, JSON.stringify(mirror))
    }
  } catch (error) {
    console.error('[ny-orvane] Failed to remove earlier credential entries:', error)
  }
}

// --------------------------------------------------------------- start-up

export async function loadAccountCredentials(): Promise<void> {
  const [sessionText, bootstrapText, passwords] = await Promise.all([
    readCredential(CREDENTIAL_ENTRIES.session),
    readCredential(CREDENTIAL_ENTRIES.bootstrap),
    readCredentialMap(CREDENTIAL_ENTRIES.rememberedPasswords),
  ])
  session = asSession(sessionText)
  bootstrap = asBootstrap(bootstrapText)
  rememberedPasswords = passwords
}

// --------------------------------------------------------------- accessors

export function getStoredSession(): NyOrvaneSession | null {
  return session
}

export function saveRemoteSession(next: NyOrvaneSession | null): Promise<void> {
  session = next
  return queueWrite(CREDENTIAL_ENTRIES.session, next ? JSON.stringify(next) : null)
}

export function getBootstrapCache(): NyOrvaneBootstrapCache | null {
  return bootstrap
}

export function saveRemoteBootstrapCache(next: NyOrvaneBootstrapCache | null): Promise<void> {
  bootstrap = next
  return queueWrite(CREDENTIAL_ENTRIES.bootstrap, next ? JSON.stringify(next) : null)
}

export function getRememberedPasswords(): Record<string, string> {
  return { ...rememberedPasswords }
}

export function saveRememberedPasswords(next: Record<string, string>): Promise<void> {
  rememberedPasswords = { ...next }
  const empty = Object.keys(next).length === 0
  return queueWrite(CREDENTIAL_ENTRIES.rememberedPasswords, empty ? null : JSON.stringify(next))
}

// Resolves once every credential write made so far has reached the storage.
export async function settledCredentialWrites(): Promise<void> {
  while (pendingWrites.size) await Promise.all([...pendingWrites.values()].map((write) => write.catch(() => undefined)))
}

export function resetAccountCredentialsForTesting(): void {
  session = null
  bootstrap = null
  rememberedPasswords = {}
  pendingWrites.clear()
  sessionKept = null
}
