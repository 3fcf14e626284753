import { DESKTOP_URL_SCHEME, isDesktopShell, isServedByDesktop } from '../lib/native/bridge'

// Chooses, per request, between the web view's own fetch and the desktop
// host's HTTP facility. The facility is bound by the host's HTTP scope
// instead of the page's origin rules; loopback addresses, the page's own
// origin and relative paths always take the web view's fetch.

function urlOf(resource: RequestInfo | URL): string {
  if (typeof resource === 'string') return resource
  if (resource instanceof URL) return resource.href
  return resource.url
}

function usesWebViewFetch(url: string): boolean {
  let parsed: URL
  try {
    parsed = new URL(url)
  } catch {
    return true // a relative path
  }
  return parsed.hostname === 'localhost' || parsed.hostname === '127.0.0.1' || parsed.protocol === DESKTOP_URL_SCHEME
}

export async function platformFetch(resource: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  if (!isDesktopShell() && !isServedByDesktop()) return fetch(resource, init)

  const url = urlOf(resource)
  if (usesWebViewFetch(url)) {
    console.log('[Fetch] Using native fetch for:', url)
    return fetch(resource, init)
  }
  try {
    const { httpFetch } = await import('../lib/native/http')
    return await httpFetch(resource, init)
  } catch (error) {
    console.warn('[Fetch] HTTP facility request failed, retrying with the web view fetch:', url, error)
    return fetch(resource, init)
  }
}
