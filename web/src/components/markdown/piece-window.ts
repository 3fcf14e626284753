// Which pieces of a long text are drawn: those near the view. The others
// stand in as spacers of the height they had when last drawn (or, before
// that, a guess from their lines), so the page holds a few screens of the
// text however long it is, and drawing or letting go of a piece costs the
// style and layout of a few screens, not of the whole text.

export interface PieceRange {
  start: number
  end: number
}

export interface PieceTarget {
  // Drawn once parsed.
  near: PieceRange
  // Drawn pieces outside it are let go.
  keep: PieceRange
  // The piece at the top of the view.
  view: number
}

// The tops of the pieces from the top of the first; offsets[count] is the
// foot of the last.
export function pieceOffsets(count: number, heightOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1)
  for (let index = 0; index < count; index++) offsets[index + 1] = offsets[index] + heightOf(index)
  return offsets
}

// First piece whose foot is below `y` (count when none is).
function firstEndingBelow(offsets: Float64Array, y: number): number {
  let low = 0
  let high = offsets.length - 1
  while (low < high) {
    const middle = (low + high) >> 1
    if (offsets[middle + 1] > y) high = middle
    else low = middle + 1
  }
  return low
}

// The pieces that reach into [top, bottom).
export function piecesIn(offsets: Float64Array, top: number, bottom: number): PieceRange {
  const start = firstEndingBelow(offsets, top)
  let end = start
  while (end < offsets.length - 1 && offsets[end] < bottom) end++
  return { start, end }
}

// The piece at `y`, the first or the last when `y` is beyond them.
export function pieceAt(offsets: Float64Array, y: number): number {
  return Math.min(firstEndingBelow(offsets, y), Math.max(0, offsets.length - 2))
}

// The next pieces to draw: those of `drawn` still within `keep`, and as
// many more of `near` as are parsed (`ready`) and fit in `budget` lines,
// next to the view's side first; the first one added always fits. Drawn
// pieces that are all out of `keep` (a jump) start again from the piece at
// the view. Nothing changes while `keep` is empty: the text is far from
// the view.
export function nextRange(
  drawn: PieceRange,
  target: PieceTarget,
  ready: (index: number) => boolean,
  lines: (index: number) => number,
  budget: number,
): PieceRange {
  const { near, keep, view } = target
  if (keep.start >= keep.end) return drawn
  let start: number
  let end: number
  if (drawn.start >= drawn.end || drawn.end <= keep.start || drawn.start >= keep.end) {
    start = end = near.start >= near.end ? keep.start : Math.min(Math.max(view, near.start), near.end - 1)
  } else {
    start = Math.max(drawn.start, keep.start)
    end = Math.min(drawn.end, keep.end)
  }
  let spent = 0
  const take = (index: number) => {
    if (!ready(index)) return false
    const more = lines(index)
    if (spent > 0 && spent + more > budget) return false
    spent += more
    return true
  }
  const down = () => {
    while (end < near.end && take(end)) end++
  }
  const up = () => {
    while (start > near.start && take(start - 1)) start--
  }
  if (view < start) {
    up()
    down()
  } else {
    down()
    up()
  }
  return { start, end }
}
