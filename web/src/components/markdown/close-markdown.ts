// A text cut off mid-stream may end inside a code block, inline code,
// emphasis or a link. Closing what is still open lets it render as the
// reader saw it arrive, instead of swallowing the rest into one construct.

const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/

function closeInline(line: string): string {
  // Inline code first: inside it nothing else counts.
  let ticks = 0
  let outside = ''
  for (const part of line.split(/(`+)/)) {
    if (part.startsWith('`')) ticks += 1
    else if (ticks % 2 === 0) outside += part
  }
  if (ticks % 2 === 1) return line + '`'
  // Emphasis markers open and close like brackets; what is still open is
  // closed innermost first. A "* " that starts the line is a list bullet.
  const stack: string[] = []
  const marks = outside.replace(/^\s*[*-]\s/, '  ')
  for (const match of marks.matchAll(/\*\*|__|~~|\*/g)) {
    const mark = match[0]
    const before = marks[match.index - 1] ?? ' '
    const after = marks[match.index + mark.length] ?? ' '
    // Blanks on both sides: an operator or a stray mark, never emphasis.
    if (/\s/.test(before) && /\s/.test(after)) continue
    // Underscores inside a word are part of it.
    if (mark === '__' && /\w/.test(before) && /\w/.test(after)) continue
    if (stack[stack.length - 1] === mark) stack.pop()
    else stack.push(mark)
  }
  const closers = stack.reverse().join('')
  // An unfinished link or image: "[text" or "[text](address".
  const link = /!?\[([^\]]*)(\](\([^)]*)?)?$/.exec(outside)
  if (link && !link[2]) return line.slice(0, line.length - link[0].length) + link[1] + closers
  if (link && link[3] !== undefined) return line + ')' + closers
  return line + closers
}

export function closeOpenMarkdown(text: string): string {
  const lines = text.split('\n')
  let open: string | null = null
  let mathOpen = false
  for (const line of lines) {
    const fence = FENCE.exec(line)
    if (open === null && fence && !(fence[1][0] === '`' && fence[2].includes('`'))) open = fence[1]
    else if (open !== null && fence && fence[1][0] === open[0] && fence[1].length >= open.length && !fence[2].trim()) open = null
    else if (open === null && line.trim() === '$$') mathOpen = !mathOpen
  }
  if (open !== null) return `${text}\n${open}`
  if (mathOpen) return `${text}\n$$`
  const last = lines.length - 1
  lines[last] = closeInline(lines[last])
  return lines.join('\n')
}
