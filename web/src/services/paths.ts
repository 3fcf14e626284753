import { isDesktopShell } from '../lib/native/bridge'
import { homeDir, separator } from '../lib/native/path'

// Helpers for the per-user data folder ".lumendesk" in the home folder. In a
// plain browser (no desktop bridge) they answer with "~" forms.

const DATA_FOLDER = '.lumendesk'
const FALLBACK_DATA_ROOT = '~/.lumendesk'

let separatorPromise: Promise<string> | null = null
let dataRootPromise: Promise<string> | null = null
let homePromise: Promise<string> | null = null

function withoutTrailingSeparator(path: string): string {
  return path.endsWith('/') || path.endsWith('\\') ? path.slice(0, -1) : path
}

async function homeFolder(): Promise<string> {
  // Only a successful answer is kept, so a transient failure is retried.
  homePromise ??= homeDir().then(withoutTrailingSeparator)
  try {
    return await homePromise
  } catch (error) {
    homePromise = null
    throw error
  }
}

export function getPathSeparator(): Promise<string> {
  separatorPromise ??= isDesktopShell() ? separator().catch(() => '/') : Promise.resolve('/')
  return separatorPromise
}

export function getDataRoot(): Promise<string> {
  dataRootPromise ??= (async () => {
    if (!isDesktopShell()) return FALLBACK_DATA_ROOT
    try {
      const [home, sep] = await Promise.all([homeFolder(), getPathSeparator()])
      return home + sep + DATA_FOLDER
    } catch (error) {
      console.warn('[Paths] Failed to get home dir:', error)
      return FALLBACK_DATA_ROOT
    }
  })()
  return dataRootPromise
}

async function inDataRoot(name: string): Promise<string> {
  const [root, sep] = await Promise.all([getDataRoot(), getPathSeparator()])
  return root + sep + name
}

export function getMcpConfigPath(): Promise<string> {
  return inDataRoot('mcp.json')
}

export function getSessionsDir(): Promise<string> {
  return inDataRoot('sessions')
}

export function getSkillsDir(): Promise<string> {
  return inDataRoot('skills')
}

export async function getAppLogPath(): Promise<string> {
  const sep = await getPathSeparator()
  let home = '~'
  if (isDesktopShell()) {
    try {
      home = await homeFolder()
    } catch {
      home = '~'
    }
  }
  return [home, DATA_FOLDER, 'logs', 'app.log'].join(sep)
}

// "~" in place of the home folder at the start of a path. Only a whole
// folder counts: "/home/ann2/x" does not begin with the home folder "/home/ann".
export async function toHomeRelativePath(path: string): Promise<string> {
  if (!isDesktopShell()) return path
  let home: string
  try {
    home = await homeFolder()
  } catch {
    return path
  }
  if (!home || !path.startsWith(home)) return path
  const rest = path.slice(home.length)
  if (rest && !rest.startsWith('/') && !rest.startsWith('\\')) return path
  return '~' + rest
}

export function fileNameOf(path: string): string {
  if (!path) return ''
  const name = path.slice(Math.max(path.lastIndexOf('/'), path.lastIndexOf('\\')) + 1)
  return name || path
}

export function resetPathCacheForTesting(): void {
  separatorPromise = null
  dataRootPromise = null
  homePromise = null
}
