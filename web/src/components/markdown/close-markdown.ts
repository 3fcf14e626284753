// A text cut off mid-stream may end inside a code block, inline code,
// emphasis or a link. Closing what is still open lets it render as the
// reader saw it arrive, instead of swallowing the rest into one construct.
// What was cut off inside inline code or a path is shown as the text it
// is: closed, it would read as a whole path and become a reference to a
// file that does not exist.

const FENCE = /^ {0,3}(`{3,}|~{3,})(.*)$/
// A path that runs to the end of the text, and what may stand before it.
const TRAILING_PATH = /(^|[\s:：(（"'“‘`])(~[\\/]|\/|[A-Za-z]:\\)([^\s`]*)$/
const SENTENCE_END = /[。！？!?]$/

// Escapes the first character of a path cut off at the end of the line, so
// that no path form matches it; Markdown shows the escaped character as is.
function escapeTrailingPath(line: string): string {
  if (SENTENCE_END.test(line)) return line
  const match = TRAILING_PATH.exec(line)
  // The "//" after an address's scheme is no path.
  if (!match || (match[2] === '/' && match[3].startsWith('/'))) return line
  const start = match.index + match[1].length
  const lead = match[2]
  const escaped = lead.length === 3 ? `${lead[0]}\\${lead.slice(1)}` : `\\${lead}`
  return line.slice(0, start) + escaped + line.slice(start + lead.length)
}

function closeInline(line: string): string {
  // Inline code first: inside it nothing else counts.
  let ticks = 0
  let outside = ''
  let lastRun = -1
  let position = 0
  for (const part of line.split(/(`+)/)) {
    if (part.startsWith('`')) {
      ticks += 1
      lastRun = position
    } else if (ticks % 2 === 0) outside += part
    position += part.length
  }
  if (ticks % 2 === 1) {
    // The unfinished span is text: its opening backticks are escaped.
    const run = /^`+/.exec(line.slice(lastRun))![0]
    return escapeTrailingPath(line.slice(0, lastRun) + '\\`'.repeat(run.length) + line.slice(lastRun + run.length))
  }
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
  return escapeTrailingPath(line) + closers
}

const PATH_ONLY = /^(~[\\/]|\/|[A-Za-z]:\\)\S*\s*$/

export function closeOpenMarkdown(text: string): string {
  const lines = text.split('\n')
  let open: string | null = null
  let openedAt = -1
  let mathOpen = false
  lines.forEach((line, index) => {
    const fence = FENCE.exec(line)
    if (open === null && fence && !(fence[1][0] === '`' && fence[2].includes('`'))) {
      open = fence[1]
      openedAt = index
    } else if (open !== null && fence && fence[1][0] === open[0] && fence[1].length >= open.length && !fence[2].trim()) open = null
    else if (open === null && line.trim() === '$$') mathOpen = !mathOpen
  })
  if (open !== null) {
    // A bare block holding one path, closed right after it, would stand for
    // a file reference; the blank line keeps it a block of code.
    const body = lines.slice(openedAt + 1)
    const onlyPath = FENCE.exec(lines[openedAt])![2].trim() === '' && body.length === 1 && PATH_ONLY.test(body[0])
    return `${text}\n${onlyPath ? '\n' : ''}${open}`
  }
  if (mathOpen) return `${text}\n$$`
  const last = lines.length - 1
  lines[last] = closeInline(lines[last])
  return lines.join('\n')
}
