import { useState } from 'react'

export function TruncatedText({ text, maxLength = 100 }: { text: string; maxLength?: number }) {
  const [expanded, setExpanded] = useState(false)
  if (text.length <= maxLength) return <span>{text}</span>
  return (
    <span>
      {expanded ? text : `${text.slice(0, maxLength)}...`}{' '}
      <button type="button" className="text-primary text-xs hover:underline" onClick={() => setExpanded((value) => !value)}>
        {expanded ? 'Show less' : 'Show more'}
      </button>
    </span>
  )
}
