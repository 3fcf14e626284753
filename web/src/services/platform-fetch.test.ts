import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, resetPage } from '../test/native'
import { platformFetch } from './platform-fetch'

let webViewFetch: ReturnType<typeof vi.fn<typeof fetch>>

beforeEach(() => {
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  webViewFetch = vi.fn<typeof fetch>().mockResolvedValue(new Response('web view'))
  vi.stubGlobal('fetch', webViewFetch)
})

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

describe('request routing', () => {
  it('always uses the web view fetch in a plain browser', async () => {
    const response = await platformFetch('https://account.lumendesk.example/x')
    expect(await response.text()).toBe('web view')
  })

  it.each([
    '/client-config.json',
    'http://localhost:2620/ny-orvane/auth/me',
    'http://127.0.0.1:2620/health',
    'lumendesk://localhost/index.html',
  ])('sends %s through the web view fetch inside the desktop shell', async (url) => {
    const fake = await installFakeBridge()
    await platformFetch(url, { method: 'GET' })
    expect(webViewFetch).toHaveBeenCalledWith(url, { method: 'GET' })
    expect(fake.calls.some((call) => call.command.startsWith('plugin:http'))).toBe(false)
  })

  it('sends other addresses through the HTTP facility', async () => {
    const facilityFetch = vi.fn<typeof fetch>().mockResolvedValue(new Response('facility'))
    const fake = await installFakeBridge({ fetch: facilityFetch })
    const response = await platformFetch(new URL('https://account.lumendesk.example/auth/me'))
    expect(await response.text()).toBe('facility')
    expect(webViewFetch).not.toHaveBeenCalled()
    expect(fake.calls.map((call) => call.command)).toContain('plugin:http|fetch_send')
  })

  it('repeats the request through the web view fetch when the facility fails', async () => {
    const fake = await installFakeBridge()
    fake.override('plugin:http|fetch', (args) => {
      throw `url not allowed on the configured scope: ${String(args.url)}`
    })
    const response = await platformFetch('https://elsewhere.example/x', { method: 'POST', body: 'b' })
    expect(await response.text()).toBe('web view')
    expect(webViewFetch).toHaveBeenCalledWith('https://elsewhere.example/x', { method: 'POST', body: 'b' })
  })
})
