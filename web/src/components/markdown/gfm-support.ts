// GFM's e-mail autolinks need look-behind and Unicode property classes;
// older web views lack them, and the plug-in then fails on every message.
const GFM_WARNING = '[Markdown] remark-gfm disabled because the current WebView regex engine does not support GFM autolink patterns.'
let warned = false

// Every construct GFM adds to Markdown holds one of these: a table's pipe, a
// task item's or footnote's bracket, strikethrough's tilde, and the start of
// a literal link (www., a scheme's "://", an e-mail's "@"). A text without
// any parses the same with or without GFM.
const GFM_MARK = /[|[~@]|www\.|:\/\//i

export function mayHoldGfm(text: string): boolean {
  return GFM_MARK.test(text)
}

export function gfmPatternsSupported(): boolean {
  try {
    new RegExp('(?<=^|\\s|\\p{P}|\\p{S})[-.\\w+]+@[-\\w]+(?:\\.[-\\w]+)+', 'gu')
    return true
  } catch {
    return false
  }
}

export function withGfmIfSupported<Plugin>(gfm: Plugin, others: readonly Plugin[] = [], supported: () => boolean = gfmPatternsSupported): Plugin[] {
  if (supported()) return [gfm, ...others]
  if (!warned) {
    warned = true
    console.warn(GFM_WARNING)
  }
  return [...others]
}

export function resetGfmWarningForTesting(): void {
  warned = false
}
