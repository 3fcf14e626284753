import { Fragment } from 'react'

// A fixed text whose `backticked` parts are names (a command, a folder):
// those parts are shown as inline code, without the backticks. An unpaired
// backtick stays as written.
export function CodeSpans({ text }: { text: string }) {
  const parts = text.split('`')
  if (parts.length < 3) return <>{text}</>
  const paired = parts.length % 2 === 1 ? parts : [...parts.slice(0, -2), `${parts.at(-2)}\`${parts.at(-1)}`]
  return (
    <>
      {paired.map((part, index) =>
        index % 2 === 1 ? (
          <code key={index} className="bg-muted rounded px-1 py-px font-mono text-[0.9em]">
            {part}
          </code>
        ) : (
          <Fragment key={index}>{part}</Fragment>
        ),
      )}
    </>
  )
}
