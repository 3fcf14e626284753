import { invokeNative } from '../../lib/native/bridge'

const OPENABLE = new Set(['http:', 'https:', 'mailto:'])

// Only web and mail addresses leave the page; anything else a message may
// carry (file:, javascript:, custom schemes) is not opened.
export function openableUrl(href: string | undefined): string | null {
  if (!href) return null
  try {
    const url = new URL(href)
    return OPENABLE.has(url.protocol) ? url.href : null
  } catch {
    return null
  }
}

export async function openExternalLink(href: string | undefined): Promise<void> {
  const url = openableUrl(href)
  if (!url) return
  try {
    await invokeNative('plugin:opener|open_url', { url })
  } catch (error) {
    console.warn('[Markdown] Link opener failed, opening in a new window:', error)
    window.open(url, '_blank', 'noopener,noreferrer')
  }
}
