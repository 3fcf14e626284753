import { Fragment } from 'react'
import { mergeClassNames } from './merge-class-names'

// A file path that wraps after its separators rather than inside a folder
// name; a single name longer than the line still breaks as a last resort.
export function PathText({ path, className }: { path: string; className?: string }) {
  const parts = path.split(/(?<=[/\\])/)
  return (
    <span className={mergeClassNames('font-mono break-words', className)} data-path={path}>
      {parts.map((part, index) => (
        <Fragment key={index}>
          {part}
          {index < parts.length - 1 && <wbr />}
        </Fragment>
      ))}
    </span>
  )
}
