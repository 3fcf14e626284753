import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  addressForLog,
  checkLatestRelease,
  compareSemanticVersions,
  detectDesktopPlatform,
  formatPackageSize,
  formatTransferSize,
  mainButtonLabelKey,
  resetReleaseCheckForTesting,
  safePackageFileName,
  validateDownloadUrl,
  type ReleaseRecord,
  type UpdateStatus,
} from './release'

const RELEASE: ReleaseRecord = {
  package_version: '1.6.17',
  package_name: 'Lumendesk-1.6.17-x64.exe',
  package_size: 204800,
  package_download_url: 'https://release.example/lumendesk/desktop-release/Lumendesk-1.6.17-x64.exe',
}

describe('versions and labels', () => {
  it.each([
    ['1.6.16', '1.6.16', 0],
    ['1.6.17', '1.6.16', 1],
    ['1.6.16', '1.6.17', -1],
    ['1.10.0', '1.9.9', 1],
    ['2.0.0', '10.0.0', -1],
  ])('compares %s with %s as %i', (a, b, expected) => {
    expect(compareSemanticVersions(a, b)).toBe(expected)
  })

  it.each(['1.6.16-beta', '1.6', '1.6.16.1', 'v1.6.16', '1..6', ''])('refuses %j', (version) => {
    expect(() => compareSemanticVersions(version, '1.6.16')).toThrow('Invalid semantic version')
  })

  it.each<[boolean, boolean, UpdateStatus, string]>([
    [false, false, 'available', 'downloadNewVersion'],
    [true, true, 'available', 'pleaseLoginFirst'],
    [true, false, 'checking', 'checkingVersion'],
    [true, false, 'downloading', 'downloadingLatestVersion'],
    [true, false, 'downloaded', 'openDownloadFolder'],
    [true, false, 'error', 'checkFailedRetry'],
    [true, false, 'available', 'downloadLatestVersion'],
    [true, false, 'latest', 'alreadyLatestVersion'],
    [true, false, 'idle', 'alreadyLatestVersion'],
  ])('platform %s, signed out %s, status %s → %s', (known, signedOut, status, label) => {
    expect(mainButtonLabelKey(known, signedOut, status)).toBe(label)
  })

  it('writes sizes and keeps keys out of logged addresses', () => {
    expect(formatPackageSize(0)).toBe('--')
    expect(formatPackageSize(-5)).toBe('--')
    expect(formatPackageSize(512)).toBe('0.5 MB')
    expect(formatPackageSize(99 * 1024)).toBe('99.0 MB')
    expect(formatPackageSize(204800)).toBe('200 MB')
    expect(formatPackageSize(1536 * 1024)).toBe('1.5 GB')
    expect(formatTransferSize(1536)).toBe('1.5 KB')
    expect(formatTransferSize(3 * 1024 * 1024)).toBe('3.0 MB')
    expect(addressForLog('https://u:p@cdn.example/p.exe?token=abc&Expires=1')).toBe('https://cdn.example/p.exe?token=***&Expires=***')
    expect(addressForLog(undefined)).toBeNull()
  })
})

describe('platform detection', () => {
  const WINDOWS = 'Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36'
  const MAC_ARM = 'Mozilla/5.0 (Macintosh; Apple Silicon Mac OS X 14_0) AppleWebKit/605.1.15'
  const WEBKITGTK = 'Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15'
  const SAFARI_LIKE = 'Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/17.0 Safari/605.1.15'

  it.each([
    { name: 'Windows browser', agent: WINDOWS, platform: 'Win32', inShell: false, arch: 'x86_64', expected: { platform: 'windows', arch: 'x64' } },
    { name: 'Windows shell, x86_64', agent: WINDOWS, platform: 'Win32', inShell: true, arch: 'x86_64', expected: { platform: 'windows', arch: 'x64' } },
    { name: 'Mac browser on Apple silicon', agent: MAC_ARM, platform: 'MacIntel', inShell: false, arch: '', expected: { platform: 'macos', arch: 'aarch' } },
    { name: 'Mac shell whose agent hides the chip', agent: SAFARI_LIKE, platform: 'MacIntel', inShell: true, arch: 'arm64', expected: { platform: 'macos', arch: 'aarch' } },
    { name: 'unknown agent, aarch64 shell', agent: 'Mozilla/5.0', platform: '', inShell: true, arch: 'aarch64', expected: { platform: 'macos', arch: 'aarch' } },
    { name: 'unknown agent, x86_64 shell', agent: 'Mozilla/5.0', platform: '', inShell: true, arch: 'x86_64', expected: null },
    { name: 'WebKitGTK shell on Linux', agent: WEBKITGTK, platform: 'Linux x86_64', inShell: true, arch: 'x86_64', expected: null },
    { name: 'Safari-like agent on Linux', agent: SAFARI_LIKE, platform: 'Linux x86_64', inShell: true, arch: 'x86_64', expected: null },
    { name: 'Linux aarch64 is not a Mac', agent: WEBKITGTK, platform: 'Linux aarch64', inShell: true, arch: 'aarch64', expected: null },
    { name: 'unknown architecture keeps the browser answer', agent: WINDOWS, platform: 'Win32', inShell: true, arch: 'riscv64', expected: { platform: 'windows', arch: 'x64' } },
  ])('$name', async ({ agent, platform, inShell, arch, expected }) => {
    const found = await detectDesktopPlatform({ userAgent: agent, platform }, { inShell, desktopArch: async () => arch })
    expect(found).toEqual(expected)
  })

  it('keeps the browser answer when the architecture command fails', async () => {
    const found = await detectDesktopPlatform(
      { userAgent: 'Mozilla/5.0 (Windows NT 10.0)', platform: 'Win32' },
      { inShell: true, desktopArch: () => Promise.reject(new Error('Command get_desktop_arch not found')) },
    )
    expect(found).toEqual({ platform: 'windows', arch: 'x64' })
  })
})

describe('release check', () => {
  const WINDOWS = { platform: 'windows', arch: 'x64' } as const

  beforeEach(() => {
    vi.useFakeTimers()
    resetReleaseCheckForTesting()
  })
  afterEach(() => vi.useRealTimers())

  it('retries network failures 800 ms apart and answers the fourth attempt', async () => {
    const fetcher = vi
      .fn()
      .mockRejectedValueOnce(new TypeError('Failed to fetch'))
      .mockRejectedValueOnce(new Error('Proxy request failed'))
      .mockRejectedValueOnce(new Error('Request timeout'))
      .mockResolvedValueOnce(RELEASE)
    const check = checkLatestRelease(WINDOWS, fetcher)
    await vi.advanceTimersByTimeAsync(799 * 3)
    expect(fetcher).toHaveBeenCalledTimes(3)
    await vi.advanceTimersByTimeAsync(10)
    await expect(check).resolves.toEqual(RELEASE)
    expect(fetcher).toHaveBeenCalledTimes(4)
    expect(fetcher).toHaveBeenLastCalledWith({ platform: 'windows', arch: 'x64' })
  })

  it('fails at once on a service error and after four network failures', async () => {
    const service = vi.fn().mockRejectedValue(new Error('Release not found'))
    await expect(checkLatestRelease(WINDOWS, service)).rejects.toThrow('Release not found')
    expect(service).toHaveBeenCalledTimes(1)

    const network = vi.fn().mockRejectedValue(new TypeError('Load failed'))
    const check = checkLatestRelease({ platform: 'macos', arch: 'aarch' }, network)
    const outcome = expect(check).rejects.toThrow('Load failed')
    await vi.advanceTimersByTimeAsync(3000)
    await outcome
    expect(network).toHaveBeenCalledTimes(4)
  })

  it('shares a running check and reuses an outcome for 3 s, per platform key', async () => {
    const fetcher = vi.fn().mockResolvedValue(RELEASE)
    const [a, b] = [checkLatestRelease(WINDOWS, fetcher), checkLatestRelease(WINDOWS, fetcher)]
    expect(a).toBe(b)
    await a
    await vi.advanceTimersByTimeAsync(2999)
    await expect(checkLatestRelease(WINDOWS, fetcher)).resolves.toEqual(RELEASE)
    expect(fetcher).toHaveBeenCalledTimes(1)
    await checkLatestRelease({ platform: 'windows', arch: 'aarch' }, fetcher)
    expect(fetcher).toHaveBeenCalledTimes(2)
    await vi.advanceTimersByTimeAsync(1)
    await checkLatestRelease(WINDOWS, fetcher)
    expect(fetcher).toHaveBeenCalledTimes(3)
  })
})

describe('download checks', () => {
  it('validates the address', () => {
    expect(validateDownloadUrl({ package_download_url: '  https://release.example/a b.exe ' })).toBe('https://release.example/a%20b.exe')
    expect(() => validateDownloadUrl({ package_download_url: ' ' })).toThrow('Update metadata missing package_download_url')
    expect(() => validateDownloadUrl({ package_download_url: 'not an address' })).toThrow('Update metadata has invalid package_download_url')
  })

  it.each(['../../.bashrc', 'a/b.exe', 'a\\b.exe', '.hidden', '..', '', 'C:evil.exe', 'x\u0000.exe', 'a'.repeat(256), 42])(
    'refuses the package name %j',
    (name) => {
      expect(() => safePackageFileName(name)).toThrow('Update metadata has invalid package_name')
    },
  )

  it('keeps a plain package name', () => {
    expect(safePackageFileName(' Lumendesk Setup 1.6.17.exe ')).toBe('Lumendesk Setup 1.6.17.exe')
  })
})
