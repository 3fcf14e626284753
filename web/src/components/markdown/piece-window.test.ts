import { describe, expect, it } from 'vitest'
import { nextRange, pieceAt, pieceOffsets, piecesIn, type PieceRange, type PieceTarget } from './piece-window'

// Ten pieces of 100 px.
const offsets = pieceOffsets(10, () => 100)

describe('pieces near the view', () => {
  it.each([
    [0, 100, { start: 0, end: 1 }],
    [150, 350, { start: 1, end: 4 }],
    [-500, -1, { start: 0, end: 0 }],
    [900, 2000, { start: 9, end: 10 }],
    [1000, 2000, { start: 10, end: 10 }],
  ])('[%d, %d) reaches pieces %o', (top, bottom, expected) => {
    expect(piecesIn(offsets, top, bottom)).toEqual(expected)
  })

  it('names the piece at a point, the first or last beyond them', () => {
    expect([-50, 0, 99, 100, 950, 5000].map((y) => pieceAt(offsets, y))).toEqual([0, 0, 0, 1, 9, 9])
  })
})

describe('the next pieces drawn', () => {
  const target = (near: PieceRange, keep: PieceRange, view: number): PieceTarget => ({ near, keep, view })
  const all = () => true
  const lines = (count: number) => () => count

  it.each<[string, PieceRange, PieceTarget, (index: number) => boolean, number, PieceRange]>([
    ['grows below, then above, within the budget', { start: 4, end: 5 }, target({ start: 2, end: 7 }, { start: 0, end: 10 }, 4), all, 30, { start: 3, end: 7 }],
    ['grows above first when the view is above what is drawn', { start: 4, end: 5 }, target({ start: 1, end: 8 }, { start: 0, end: 10 }, 2), all, 20, { start: 2, end: 5 }],
    ['lets go of what is out of the kept band', { start: 0, end: 6 }, target({ start: 3, end: 6 }, { start: 2, end: 8 }, 4), all, 20, { start: 2, end: 6 }],
    ['starts again at the view after a jump', { start: 0, end: 3 }, target({ start: 6, end: 10 }, { start: 5, end: 10 }, 8), all, 20, { start: 8, end: 10 }],
    ['takes only parsed pieces, and never past one that is not', { start: 4, end: 5 }, target({ start: 2, end: 9 }, { start: 0, end: 10 }, 4), (index) => index !== 6, 100, { start: 2, end: 6 }],
    ['always takes one piece, however long', { start: 4, end: 5 }, target({ start: 2, end: 9 }, { start: 0, end: 10 }, 4), all, 5, { start: 4, end: 6 }],
    ['changes nothing while the text is far from the view', { start: 0, end: 3 }, target({ start: 10, end: 10 }, { start: 10, end: 10 }, 9), all, 20, { start: 0, end: 3 }],
  ])('%s', (_, drawn, aim, ready, budget, expected) => {
    expect(nextRange(drawn, aim, ready, lines(10), budget)).toEqual(expected)
  })

  it('reaches what is near the view in steps and then stays', () => {
    let drawn: PieceRange = { start: 0, end: 1 }
    const aim = target({ start: 0, end: 7 }, { start: 0, end: 10 }, 0)
    const steps: PieceRange[] = []
    for (let step = 0; step < 10; step++) {
      drawn = nextRange(drawn, aim, all, lines(10), 30)
      steps.push(drawn)
    }
    expect(steps.slice(0, 3)).toEqual([
      { start: 0, end: 4 },
      { start: 0, end: 7 },
      { start: 0, end: 7 },
    ])
  })
})
