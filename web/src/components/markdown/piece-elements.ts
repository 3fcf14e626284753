import { toJsxRuntime, type Components } from 'hast-util-to-jsx-runtime'
import type { ReactElement } from 'react'
import { Fragment, jsx, jsxs } from 'react/jsx-runtime'
import type { HastNode } from './piece-tree'

// A piece's HTML tree made into React elements, as react-markdown makes
// them from the same tree: each component gets its node.
export function elementsOf(tree: HastNode, components?: Partial<Components>): ReactElement {
  return toJsxRuntime(tree as Parameters<typeof toJsxRuntime>[0], {
    Fragment,
    components,
    ignoreInvalidStyle: true,
    jsx,
    jsxs,
    passKeys: true,
    passNode: true,
  }) as ReactElement
}
