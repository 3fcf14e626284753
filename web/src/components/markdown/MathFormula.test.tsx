import { act, render } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { FRAME_MARKUP, MathFormula } from './MathFormula'
// Loaded up front, so the formulas' turn comes within the frames below.
import 'katex'

afterEach(() => {
  vi.useRealTimers()
})

describe('MathFormula', () => {
  it('hands a screenful of formulas to the page a frame-sized share at a time', async () => {
    // A clock that stands still: typesetting never runs out of time, so only
    // the share of markup per frame holds formulas back.
    vi.useFakeTimers({ toFake: ['requestAnimationFrame', 'cancelAnimationFrame', 'performance'] })
    const formulas = Array.from({ length: 60 }, (_, index) => `y_{${index}} = \\frac{${index}}{3}`)
    const { container } = render(
      <p>
        {formulas.map((tex, index) => (
          <MathFormula key={tex} tex={tex} display={false} index={index} />
        ))}
      </p>,
    )
    const typeset = () => [...container.querySelectorAll('.math-inline')].reduce((sum, element) => sum + element.innerHTML.length, 0)
    const shares: number[] = []
    for (let frame = 0; frame < 200 && container.querySelectorAll('.math-inline').length < formulas.length; frame++) {
      const before = typeset()
      await act(async () => {
        await new Promise((resolve) => setImmediate(resolve))
        await vi.advanceTimersByTimeAsync(16)
      })
      shares.push(typeset() - before)
    }
    expect(container.querySelectorAll('.math-inline')).toHaveLength(formulas.length)
    expect(container.querySelector('.math-source')).toBeNull()
    expect(Math.max(...shares)).toBeLessThanOrEqual(FRAME_MARKUP)
  })
})
