// Splits a long Markdown text into pieces that parse on their own and render
// the same as the whole: boundaries fall only between blocks, never inside
// a fenced code block or a display-math block, and never before an indented
// line (which could continue a list item). A piece that starts inside a run
// of list items says so, so the two lists can be drawn as one.
//
// Boundaries depend only on the complete lines before them, so a text that
// grows at its end (a streamed answer) keeps its earlier pieces unchanged
// and only the last piece is parsed again.

export interface MarkdownSegment {
  text: string
  // True when the piece begins with a list item that continues the list
  // ending the piece before it.
  continuesList: boolean
  // How many formulas the pieces before this one hold (an estimate, for the
  // message's typesetting budget).
  mathBefore: number
}

export const SEGMENT_LINES = 20
export const SEGMENT_CHARS = 2000
// The first piece is drawn in the frame that shows the text, before the
// view has been read, and is half as long as the others: a long text's
// first lines cost that frame what a short text's do, and the rest of the
// view fills from the pieces after it, drawn once the view is read.
export const FIRST_SEGMENT_LINES = SEGMENT_LINES / 2
export const FIRST_SEGMENT_CHARS = SEGMENT_CHARS / 2

const FENCE = /^\s*(`{3,}|~{3,})/
const BULLET = /^[-*+][ \t]/
const ORDERED = /^\d{1,9}[.)][ \t]/
const MATH = /\$\$[\s\S]+?\$\$|\$[^$\n]+\$/g

type ItemKind = 'bullet' | 'ordered' | null

function itemKind(line: string): ItemKind {
  if (BULLET.test(line)) return 'bullet'
  if (ORDERED.test(line)) return 'ordered'
  return null
}

function countMath(text: string): number {
  return text.match(MATH)?.length ?? 0
}

interface Scan {
  // Start offsets of the pieces, the first always 0.
  starts: number[]
  continues: boolean[]
}

// Scans from `from` (a piece start, outside any block) to the end.
function scan(text: string, from: number, into: Scan): void {
  let fence: string | null = null
  let inMath = false
  let pieceStart = from
  let linesInPiece = 0
  let previous = ''
  // The kind of the last unindented, non-blank line: a list item keeps its
  // list open over blank lines and indented lines.
  let topKind: ItemKind = null
  let at = from
  for (;;) {
    const end = text.indexOf('\n', at)
    // The last line without its newline may still grow: it never decides a
    // boundary.
    if (end < 0) return
    const line = text.slice(at, end)
    const first = pieceStart === 0
    const full = linesInPiece >= (first ? FIRST_SEGMENT_LINES : SEGMENT_LINES) || at - pieceStart >= (first ? FIRST_SEGMENT_CHARS : SEGMENT_CHARS)
    const ready = fence === null && !inMath && at > pieceStart && full
    if (ready && line.trim() !== '' && !/^[ \t]/.test(line)) {
      const kind = itemKind(line)
      const afterBlank = previous.trim() === ''
      const listGoesOn = kind !== null && itemKind(previous) === kind
      if (afterBlank || listGoesOn) {
        into.starts.push(at)
        into.continues.push(kind !== null && topKind === kind)
        pieceStart = at
        linesInPiece = 0
      }
    }
    const opener = FENCE.exec(line)
    if (!inMath && opener) {
      const mark = opener[1]
      if (fence === null) fence = mark
      else if (mark[0] === fence[0] && mark.length >= fence.length && line.trim() === mark) fence = null
    } else if (fence === null) {
      const trimmed = line.trim()
      if (trimmed.startsWith('$$') && !(trimmed.length > 2 && trimmed.slice(2).includes('$$'))) inMath = !inMath
    }
    if (fence === null && !inMath && line.trim() !== '' && !/^[ \t]/.test(line)) topKind = itemKind(line)
    previous = line
    linesInPiece++
    at = end + 1
  }
}

export function splitMarkdown(text: string): MarkdownSegment[] {
  return createMarkdownSplitter()(text)
}

// A splitter for one growing text: when the new text extends the one before,
// the scan resumes at the last piece instead of the start, and the earlier
// pieces are the same objects as before.
export function createMarkdownSplitter(): (text: string) => MarkdownSegment[] {
  let lastText = ''
  let lastFound: Scan = { starts: [0], continues: [false] }
  let lastSegments: MarkdownSegment[] = []
  return (text) => {
    if (text === lastText && lastSegments.length) return lastSegments
    const resumeAt = lastFound.starts[lastFound.starts.length - 1]
    const extends_ = lastSegments.length > 0 && text.length >= lastText.length && text.startsWith(lastText.slice(0, resumeAt))
    let found: Scan
    let kept: MarkdownSegment[]
    if (extends_) {
      found = { starts: lastFound.starts.slice(), continues: lastFound.continues.slice() }
      scan(text, resumeAt, found)
      kept = lastSegments.slice(0, -1)
    } else {
      found = { starts: [0], continues: [false] }
      scan(text, 0, found)
      kept = []
    }
    let mathBefore = kept.length ? kept[kept.length - 1].mathBefore + countMath(kept[kept.length - 1].text) : 0
    const segments = kept
    for (let i = kept.length; i < found.starts.length; i++) {
      const piece = text.slice(found.starts[i], found.starts[i + 1] ?? text.length)
      segments.push({ text: piece, continuesList: found.continues[i], mathBefore })
      mathBefore += countMath(piece)
    }
    lastText = text
    lastFound = found
    lastSegments = segments
    return segments
  }
}
