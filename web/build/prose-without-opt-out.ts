import type { Plugin } from 'vite'

// The typography rules carry an opt-out for elements under a `not-prose`
// class, which this interface never uses. The web view checks it for every
// element of rendered text against every typography rule, each time walking
// all of the element's ancestors: it was most of the style work of drawing a
// long answer (several times what the same text costs without it). The
// clause adds nothing to a rule's specificity, so the rules apply exactly as
// before without it.
const OPT_OUT = /:not\(:where\(\[class~=(["']?)not-prose\1\],\s*\[class~=\1not-prose\1\] \*\)\)/g

export function proseWithoutOptOut(): Plugin {
  return {
    name: 'lumendesk-prose-without-opt-out',
    apply: 'build',
    generateBundle(_, bundle) {
      for (const file of Object.values(bundle)) {
        if (file.type !== 'asset' || !file.fileName.endsWith('.css') || typeof file.source !== 'string') continue
        file.source = file.source.replace(OPT_OUT, '')
      }
    },
  }
}
