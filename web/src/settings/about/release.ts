import { fetchLatestRelease } from '../../features/account/api/client'

// The desktop release check of the about page: which package fits this
// machine, whether the account service offers a newer one, and the texts
// about its size.

export interface ReleaseRecord {
  package_version: string
  package_name: string
  // Kilobytes.
  package_size: number
  package_download_url: string
  package_url?: string
}

export interface DesktopPlatform {
  platform: 'windows' | 'macos'
  arch: 'x64' | 'aarch'
}

export type UpdateStatus = 'idle' | 'checking' | 'available' | 'latest' | 'error' | 'downloading' | 'downloaded'

export type MainButtonLabel =
  | 'downloadNewVersion'
  | 'pleaseLoginFirst'
  | 'checkingVersion'
  | 'downloadingLatestVersion'
  | 'openDownloadFolder'
  | 'checkFailedRetry'
  | 'downloadLatestVersion'
  | 'alreadyLatestVersion'

const LABEL_BY_STATUS: Partial<Record<UpdateStatus, MainButtonLabel>> = {
  checking: 'checkingVersion',
  downloading: 'downloadingLatestVersion',
  downloaded: 'openDownloadFolder',
  error: 'checkFailedRetry',
  available: 'downloadLatestVersion',
}

export function mainButtonLabelKey(platformKnown: boolean, signedOut: boolean, status: UpdateStatus): MainButtonLabel {
  if (!platformKnown) return 'downloadNewVersion'
  if (signedOut) return 'pleaseLoginFirst'
  return LABEL_BY_STATUS[status] ?? 'alreadyLatestVersion'
}

export const CHECK_ATTEMPTS = 4
export const RETRY_DELAY_MS = 800
export const REUSE_WINDOW_MS = 3000
export const DOWNLOAD_TIMEOUT_MS = 120_000

export function compareSemanticVersions(a: string, b: string): number {
  const parse = (text: string) => {
    const parts = String(text).split('.')
    const numbers = parts.map((part) => (/^\d+$/.test(part.trim()) ? Number(part) : Number.NaN))
    if (numbers.length !== 3 || numbers.some(Number.isNaN)) throw new Error('Invalid semantic version')
    return numbers
  }
  const left = parse(a)
  const right = parse(b)
  for (let index = 0; index < 3; index += 1) {
    if (left[index] > right[index]) return 1
    if (left[index] < right[index]) return -1
  }
  return 0
}

export interface BrowserIdentity {
  userAgent: string
  platform: string
}

// What the browser says. Linux is recognised first: there is no desktop
// package for it, and WebKitGTK may present a Safari-like user agent that
// must not be taken for macOS.
function fromBrowser(identity: BrowserIdentity): { found: DesktopPlatform | null; linux: boolean } {
  const agent = identity.userAgent.toLowerCase()
  const platform = identity.platform.toLowerCase()
  if (platform.startsWith('linux') || agent.includes('linux') || agent.includes('x11')) return { found: null, linux: true }
  if (agent.includes('windows') || platform.startsWith('win')) return { found: { platform: 'windows', arch: 'x64' }, linux: false }
  if (agent.includes('mac os') || agent.includes('macintosh') || platform.includes('mac')) {
    const arm = ['arm64', 'aarch64', 'apple silicon'].some((marker) => agent.includes(marker))
    return { found: { platform: 'macos', arch: arm ? 'aarch' : 'x64' }, linux: false }
  }
  return { found: null, linux: false }
}

function archOf(name: string): DesktopPlatform['arch'] | null {
  const lowered = name.toLowerCase()
  if (lowered === 'aarch64' || lowered === 'arm64' || lowered === 'aarch') return 'aarch'
  if (lowered === 'x86_64' || lowered === 'x64') return 'x64'
  return null
}

export async function detectDesktopPlatform(
  identity: BrowserIdentity,
  shell: { inShell: boolean; desktopArch: () => Promise<string> },
): Promise<DesktopPlatform | null> {
  const { found, linux } = fromBrowser(identity)
  if (!shell.inShell || linux) return found
  let arch: DesktopPlatform['arch'] | null = null
  try {
    arch = archOf(String(await shell.desktopArch()))
  } catch {
    return found
  }
  if (!arch) return found
  if (found) return { platform: found.platform, arch }
  return arch === 'aarch' ? { platform: 'macos', arch: 'aarch' } : null
}

// ---------------------------------------------------------------- check

const NETWORK_MARKERS = ['load failed', 'failed to fetch', 'networkerror', 'proxy request failed', 'network', 'timeout']

function isNetworkLike(error: unknown): boolean {
  const message = (error instanceof Error ? error.message : String(error)).toLowerCase()
  return NETWORK_MARKERS.some((marker) => message.includes(marker))
}

interface CheckMemory {
  inFlight: Promise<ReleaseRecord | null> | null
  lastStartedAt: number
  lastValue: ReleaseRecord | null
  lastError: Error | null
}

const memory = new Map<string, CheckMemory>()

const sleep = (ms: number) => new Promise<void>((resolve) => setTimeout(resolve, ms))

type Fetcher = (query: { platform: string; arch: string }) => Promise<ReleaseRecord | null>

// One check per platform key at a time; a check started within 3 s of the
// last one answers with that one's outcome.
export function checkLatestRelease(
  platform: DesktopPlatform,
  fetcher: Fetcher = (query) => fetchLatestRelease<ReleaseRecord>(query),
): Promise<ReleaseRecord | null> {
  const key = `${platform.platform}:${platform.arch}`
  let entry = memory.get(key)
  if (!entry) {
    entry = { inFlight: null, lastStartedAt: 0, lastValue: null, lastError: null }
    memory.set(key, entry)
  }
  if (entry.inFlight) return entry.inFlight
  if (entry.lastStartedAt && Date.now() - entry.lastStartedAt < REUSE_WINDOW_MS) {
    return entry.lastError ? Promise.reject(entry.lastError) : Promise.resolve(entry.lastValue)
  }
  const remembered = entry
  remembered.lastStartedAt = Date.now()
  const run = (async () => {
    for (let attempt = 1; ; attempt += 1) {
      try {
        return await fetcher({ platform: platform.platform, arch: platform.arch })
      } catch (error) {
        if (attempt >= CHECK_ATTEMPTS || !isNetworkLike(error)) throw error
        await sleep(RETRY_DELAY_MS)
      }
    }
  })()
  remembered.inFlight = run
  run.then(
    (value) => {
      remembered.lastValue = value
      remembered.lastError = null
    },
    (error: unknown) => {
      remembered.lastValue = null
      remembered.lastError = error instanceof Error ? error : new Error(String(error))
    },
  ).finally(() => {
    remembered.inFlight = null
  })
  return run
}

export function resetReleaseCheckForTesting(): void {
  memory.clear()
}

// ------------------------------------------------------------- download

export function validateDownloadUrl(release: Pick<ReleaseRecord, 'package_download_url'>): string {
  const text = String(release.package_download_url ?? '').trim()
  if (!text) throw new Error('Update metadata missing package_download_url')
  try {
    return new URL(text).toString()
  } catch {
    throw new Error('Update metadata has invalid package_download_url')
  }
}

// The package's file name becomes one path component inside the download
// folder: nothing that names another folder, a hidden file or a device.
export function safePackageFileName(name: unknown): string {
  const text = typeof name === 'string' ? name.trim() : ''
  const bytes = new TextEncoder().encode(text).length
  // eslint-disable-next-line no-control-regex
  const unsafe = /[/\\:\x00-\x1f\x7f]/.test(text)
  if (!text || unsafe || text.startsWith('.') || bytes > 255) throw new Error('Update metadata has invalid package_name')
  return text
}

const MIB = 1024 * 1024

export function formatPackageSize(kilobytes: number): string {
  if (!(kilobytes > 0)) return '--'
  const megabytes = kilobytes / 1024
  if (megabytes < 1024) return megabytes >= 100 ? `${Math.round(megabytes)} MB` : `${megabytes.toFixed(1)} MB`
  return `${(megabytes / 1024).toFixed(1)} GB`
}

export function formatTransferSize(bytes: number): string {
  if (bytes < MIB) return `${(bytes / 1024).toFixed(1)} KB`
  return `${(bytes / MIB).toFixed(1)} MB`
}

// The query of a logged address shows its names only: signed download
// addresses carry their keys there.
export function addressForLog(url: string | null | undefined): string | null {
  if (!url) return null
  try {
    const parsed = new URL(url)
    for (const name of [...new Set(parsed.searchParams.keys())]) parsed.searchParams.set(name, '***')
    parsed.username = ''
    parsed.password = ''
    return parsed.toString()
  } catch {
    return '[invalid address]'
  }
}
