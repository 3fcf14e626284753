import { exists, mkdir, writeFile } from '../../lib/native/fs'
import { httpFetch } from '../../lib/native/http'
import { dirname, join, resolveDirectory } from '../../lib/native/path'
import { DOWNLOAD_TIMEOUT_MS, safePackageFileName, type ReleaseRecord } from './release'

export interface PackageTarget {
  folder: string
  path: string
}

// join(Downloads, application name, package name), with both names one
// safe path component and the result checked to sit in that folder.
export async function packageTarget(release: ReleaseRecord, appName: string): Promise<PackageTarget> {
  const fileName = safePackageFileName(release.package_name)
  let folderName = appName
  try {
    folderName = safePackageFileName(appName)
  } catch {
    folderName = 'Lumendesk'
  }
  const downloads = await resolveDirectory('download')
  const folder = await join(downloads, folderName)
  const path = await join(folder, fileName)
  if ((await dirname(path)) !== folder) throw new Error('Update metadata has invalid package_name')
  return { folder, path }
}

export function packageExists(path: string): Promise<boolean> {
  return exists(path)
}

export interface Progress {
  received: number
  expected: number | null
  percent: number
}

// Downloads through the desktop layer's HTTP facility (bound by its scope)
// and writes the package, replacing an older copy. A body shorter or longer
// than its announced length is refused before anything is written.
export async function downloadPackage(
  url: string,
  target: PackageTarget,
  sizeKilobytes: number,
  onProgress: (progress: Progress) => void,
  failedText: string,
): Promise<void> {
  await mkdir(target.folder, { recursive: true })
  const response = await httpFetch(url, { method: 'GET', signal: AbortSignal.timeout(DOWNLOAD_TIMEOUT_MS) })
  if (!response.ok) throw new Error(`${failedText}: ${response.status}`)

  const announced = Number(response.headers.get('content-length'))
  const announcedLength = Number.isFinite(announced) && announced > 0 ? announced : null
  const expected = announcedLength ?? (sizeKilobytes > 0 ? sizeKilobytes * 1024 : null)
  const chunks: Uint8Array[] = []
  let received = 0
  const report = () =>
    onProgress({ received, expected, percent: expected ? Math.min(100, Math.round((received / expected) * 100)) : 0 })

  const reader = response.body?.getReader()
  if (reader) {
    for (;;) {
      const { done, value } = await reader.read()
      if (done) break
      chunks.push(value)
      received += value.length
      report()
    }
  } else {
    const whole = new Uint8Array(await response.arrayBuffer())
    chunks.push(whole)
    received = whole.length
    report()
  }
  if (received === 0 || (announcedLength !== null && received !== announcedLength)) {
    throw new Error(`${failedText}: size ${received} of ${announcedLength ?? '?'} bytes`)
  }

  const bytes = new Uint8Array(received)
  let offset = 0
  for (const chunk of chunks) {
    bytes.set(chunk, offset)
    offset += chunk.length
  }
  onProgress({ received, expected, percent: 100 })
  await writeFile(target.path, bytes)
}
