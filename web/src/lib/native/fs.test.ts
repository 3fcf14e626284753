import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type * as Bridge from './bridge'

const invokeNative = vi.fn()
vi.mock('./bridge', async (original) => ({
  ...(await original<typeof Bridge>()),
  isDesktopShell: () => true,
  isServedByDesktop: () => true,
  invokeNative: (...args: unknown[]) => invokeNative(...args),
}))

const { BLOB_SLICE, BYTE_PATH_THRESHOLD, readFile, writeFile, writePickedFile } = await import('./fs')
const { NativeCommandError } = await import('./bridge')

describe('the byte path of the fs client in the desktop page', () => {
  const fetchMock = vi.fn()

  beforeEach(() => {
    vi.stubGlobal('fetch', fetchMock)
  })

  afterEach(() => {
    vi.unstubAllGlobals()
    fetchMock.mockReset()
    invokeNative.mockReset()
  })

  it('sends large contents as bytes in the body, a picked file never as a Blob, and small ones as Base64', async () => {
    fetchMock.mockResolvedValue(new Response(null, { status: 204 }))
    const large = new Uint8Array(BYTE_PATH_THRESHOLD + 1).map((_, index) => index % 251)
    await writeFile('/home/u/a b+c.pdf', large)
    await writeFile('/home/u/picked.pdf', new Blob([large]), { mode: 0o600 })
    await writeFile('/home/u/small.txt', new Uint8Array([1, 2, 3]))

    expect(fetchMock).toHaveBeenCalledTimes(2)
    const [[firstUrl, first], [secondUrl, second]] = fetchMock.mock.calls as [string, RequestInit][]
    expect(firstUrl).toBe('lumendesk://localhost/__lumendesk/fs/write_file?path=%2Fhome%2Fu%2Fa%20b%2Bc.pdf')
    expect(first).toMatchObject({ method: 'POST', headers: { 'X-Lumendesk-Bytes': '1' } })
    expect(first.body).toBe(large)
    expect(secondUrl).toBe('lumendesk://localhost/__lumendesk/fs/write_file?path=%2Fhome%2Fu%2Fpicked.pdf&mode=384')
    // The web view cannot hand a Blob body to the host.
    expect(second.body).toBeInstanceOf(Uint8Array)
    expect(second.body).toEqual(large)
    expect(invokeNative).toHaveBeenCalledWith('plugin:fs|write_file', { path: '/home/u/small.txt', data: 'AQID' })
  })

  it('writes a large picked file in slices beside the target, then renames it; a failed slice leaves nothing', async () => {
    fetchMock.mockResolvedValue(new Response(null, { status: 204 }))
    const slice = BLOB_SLICE
    const bytes = new Uint8Array(2 * slice + 5).map((_, index) => index % 253)
    await writeFile('/home/u/big.pdf', new Blob([bytes]), { mode: 0o600 })
    const calls = fetchMock.mock.calls as [string, RequestInit][]
    expect(calls.map(([, init]) => (init.body as Uint8Array).byteLength)).toEqual([slice, slice, 5])
    const part = new URL(calls[0][0]).searchParams.get('path') ?? ''
    expect(part).toMatch(/^\/home\/u\/\.big\.pdf\.lumendesk-page-[0-9a-z]+\.tmp$/)
    for (const [url] of calls) expect(Object.fromEntries(new URL(url).searchParams)).toEqual({ path: part, append: '1', mode: '384' })
    const sent = new Uint8Array(bytes.length)
    let offset = 0
    for (const [, init] of calls) {
      sent.set(init.body as Uint8Array, offset)
      offset += (init.body as Uint8Array).byteLength
    }
    expect(Buffer.from(sent).equals(Buffer.from(bytes))).toBe(true)
    expect(invokeNative).toHaveBeenCalledWith('plugin:fs|rename', { oldPath: part, newPath: '/home/u/big.pdf' })

    fetchMock.mockReset()
    invokeNative.mockReset().mockResolvedValue(null)
    fetchMock.mockResolvedValueOnce(new Response(null, { status: 204 })).mockResolvedValueOnce(new Response('Failed to write: No space left on device', { status: 400 }))
    await expect(writeFile('/home/u/big.pdf', new Blob([bytes]))).rejects.toThrow('No space left on device')
    const failedPart = new URL((fetchMock.mock.calls[0] as [string])[0]).searchParams.get('path')
    expect(invokeNative.mock.calls).toEqual([['plugin:fs|remove', { path: failedPart, recursive: false }]])
  })

  it('reads through the byte path and turns a refusal into the command error with its text', async () => {
    fetchMock.mockResolvedValueOnce(new Response(new Uint8Array([7, 8, 9]), { status: 200 }))
    expect(await readFile('/home/u/a.bin')).toEqual(new Uint8Array([7, 8, 9]))
    expect(fetchMock.mock.calls[0][0]).toBe('lumendesk://localhost/__lumendesk/fs/read_file?path=%2Fhome%2Fu%2Fa.bin')

    fetchMock.mockResolvedValueOnce(new Response('forbidden path: /etc/passwd', { status: 403 }))
    const refused = readFile('/etc/passwd')
    await expect(refused).rejects.toBeInstanceOf(NativeCommandError)
    await expect(refused).rejects.toThrow('forbidden path: /etc/passwd')
    expect(invokeNative).not.toHaveBeenCalled()
  })

  it('has the host copy a picked file, and writes the bytes only when the host knows no such pick', async () => {
    const bytes = new Uint8Array(BYTE_PATH_THRESHOLD + 1).map((_, index) => index % 249)
    const file = new File([bytes], 'paper.pdf', { lastModified: 1700000000123 })
    invokeNative.mockResolvedValueOnce(null)
    await writePickedFile('/home/u/up.pdf', file, { mode: 0o600 })
    expect(invokeNative.mock.calls).toEqual([
      ['plugin:fs|copy_picked_file', { name: 'paper.pdf', size: bytes.length, lastModified: 1700000000123, toPath: '/home/u/up.pdf', mode: 0o600 }],
    ])
    expect(fetchMock).not.toHaveBeenCalled()

    for (const refusal of ['not a picked file: paper.pdf', 'the picked file has changed: paper.pdf']) {
      fetchMock.mockReset().mockResolvedValue(new Response(null, { status: 204 }))
      invokeNative.mockReset().mockRejectedValueOnce(new NativeCommandError('plugin:fs|copy_picked_file', refusal))
      await writePickedFile('/home/u/up.pdf', file)
      expect(fetchMock).toHaveBeenCalledTimes(1)
      expect(fetchMock.mock.calls[0][1].body).toEqual(bytes)
    }

    fetchMock.mockReset()
    invokeNative.mockReset().mockRejectedValueOnce(new NativeCommandError('plugin:fs|copy_picked_file', 'forbidden path: /etc/up.pdf'))
    await expect(writePickedFile('/etc/up.pdf', file)).rejects.toThrow('forbidden path: /etc/up.pdf')
    expect(fetchMock).not.toHaveBeenCalled()
  })
})
