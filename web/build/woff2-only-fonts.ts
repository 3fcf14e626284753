import type { Plugin } from 'vite'

// The web view reads WOFF2, so the KaTeX style sheet's older fallbacks (WOFF
// and TrueType) are dropped from its @font-face rules before the build sees
// them, and their files are never packed.
const FALLBACK = /,\s*url\([^)]*\.(?:woff|ttf)\)\s*format\((?:"|')(?:woff|truetype)(?:"|')\)/g

export function woff2OnlyFonts(): Plugin {
  return {
    name: 'lumendesk-woff2-only-fonts',
    enforce: 'pre',
    transform(code, id) {
      if (!/[\\/]katex[\\/]dist[\\/]katex(?:\.min)?\.css$/.test(id.split('?')[0])) return null
      return { code: code.replace(FALLBACK, ''), map: null }
    },
  }
}
