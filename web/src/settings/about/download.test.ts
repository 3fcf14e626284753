import { afterEach, describe, expect, it } from 'vitest'
import { installFakeBridge, resetPage } from '../../test/native'
import { downloadPackage, packageTarget, type Progress } from './download'
import type { ReleaseRecord } from './release'

const RELEASE: ReleaseRecord = {
  package_version: '1.6.17',
  package_name: 'Lumendesk-1.6.17.exe',
  package_size: 2,
  package_download_url: 'https://release.example/lumendesk/desktop-release/Lumendesk-1.6.17.exe',
}

function serving(body: Uint8Array, headers: Record<string, string> = {}): typeof fetch {
  return async () =>
    new Response(
      new ReadableStream({
        start(controller) {
          controller.enqueue(body.slice(0, 1024))
          controller.enqueue(body.slice(1024))
          controller.close()
        },
      }),
      { status: 200, headers },
    )
}

describe('update package download', () => {
  afterEach(resetPage)

  it('writes the package into Downloads/<app> with progress against the announced length', async () => {
    const body = new Uint8Array(2048).fill(7)
    const bridge = await installFakeBridge({ fetch: serving(body, { 'Content-Length': '2048' }) })
    const target = await packageTarget(RELEASE, 'Lumendesk')
    expect(target).toEqual({ folder: '/home/tester/Downloads/Lumendesk', path: '/home/tester/Downloads/Lumendesk/Lumendesk-1.6.17.exe' })
    const seen: Progress[] = []
    await downloadPackage(RELEASE.package_download_url, target, RELEASE.package_size, (progress) => seen.push(progress), 'failed')
    expect(seen.map((progress) => progress.percent)).toEqual([50, 100, 100])
    expect(bridge.files.readBytes(target.path)).toEqual(body)
  })

  it('refuses a body shorter than announced, an HTTP failure and an unsafe package name, writing nothing', async () => {
    const bridge = await installFakeBridge({ fetch: serving(new Uint8Array(1500), { 'Content-Length': '2048' }) })
    const target = await packageTarget(RELEASE, 'Lumendesk')
    await expect(downloadPackage(RELEASE.package_download_url, target, 2, () => undefined, '下载失败')).rejects.toThrow('下载失败: size 1500 of 2048 bytes')
    expect(bridge.files.exists(target.path)).toBe(false)

    bridge.override('plugin:http|fetch_send', () => ({ status: 404, statusText: 'Not Found', url: '', headers: [], rid: 99 }))
    await expect(downloadPackage(RELEASE.package_download_url, target, 2, () => undefined, '下载失败')).rejects.toThrow('下载失败: 404')

    await expect(packageTarget({ ...RELEASE, package_name: '../../.profile' }, 'Lumendesk')).rejects.toThrow(
      'Update metadata has invalid package_name',
    )
    // An unusable application name falls back to the product's folder.
    expect((await packageTarget(RELEASE, '../x')).folder).toBe('/home/tester/Downloads/Lumendesk')
  })
})
