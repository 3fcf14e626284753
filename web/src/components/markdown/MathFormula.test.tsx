import { act, render, waitFor } from '@testing-library/react'
import { StrictMode } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { FRAME_MARKUP, MathFormula, NEAR_BLOCK } from './MathFormula'
// Loaded up front, both of them, so the formulas' turn comes within the
// frames below even when the machine is busy.
import 'katex'
import 'katex/dist/katex.min.css?inline'

afterEach(() => {
  vi.restoreAllMocks()
  vi.unstubAllGlobals()
})

describe('MathFormula', () => {
  // Frames of `frameMs` each, drawn by hand; `settled` is the most markup one
  // frame may take once the first few frames have shown what drawing costs.
  it.each([
    { frameMs: 16, settled: FRAME_MARKUP },
    { frameMs: 80, settled: FRAME_MARKUP / 4 },
  ])('hands a screenful of formulas to the page a share at a time ($frameMs ms frames)', async ({ frameMs, settled }) => {
    // A clock that only moves between frames: typesetting never runs out of
    // time, so only the share of markup per frame holds formulas back.
    let now = 1000
    let queued: FrameRequestCallback[] = []
    vi.spyOn(performance, 'now').mockImplementation(() => now)
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => queued.push(callback))
    vi.stubGlobal('cancelAnimationFrame', () => {})
    const formulas = Array.from({ length: 60 }, (_, index) => `y_{${index}} = \\frac{${index}}{${frameMs}}`)
    const { container } = render(
      <p>
        {formulas.map((tex, index) => (
          <MathFormula key={tex} tex={tex} display={false} index={index} />
        ))}
      </p>,
    )
    const typeset = () =>
      [...container.querySelectorAll('.math-inline')].reduce((sum, element) => sum + (element.shadowRoot?.querySelector('.katex')?.outerHTML.length ?? 0), 0)
    const shares: number[] = []
    for (let frame = 0; frame < 400 && container.querySelectorAll('.math-inline').length < formulas.length; frame++) {
      const before = typeset()
      await act(async () => {
        await new Promise((resolve) => setImmediate(resolve))
        now += frameMs
        const due = queued
        queued = []
        for (const callback of due) callback(now)
      })
      shares.push(typeset() - before)
    }
    expect(container.querySelectorAll('.math-inline')).toHaveLength(formulas.length)
    expect(container.querySelector('.math-source')).toBeNull()
    expect(Math.max(...shares)).toBeLessThanOrEqual(FRAME_MARKUP)
    const drawing = shares.filter((share) => share > 0)
    expect(Math.max(...drawing.slice(4))).toBeLessThanOrEqual(settled)
  })
})

describe('MathFormula observers', () => {
  // Observers as the page sees them: what each one watches and whether it
  // was let go.
  class FakeObserver {
    static made: FakeObserver[] = []
    readonly watched = new Set<Element>()
    disconnected = false
    constructor(
      readonly callback: IntersectionObserverCallback,
      readonly options: IntersectionObserverInit,
    ) {
      FakeObserver.made.push(this)
    }
    observe(element: Element) {
      this.watched.add(element)
    }
    unobserve(element: Element) {
      this.watched.delete(element)
    }
    disconnect() {
      this.disconnected = true
      this.watched.clear()
    }
    near(element: Element) {
      this.callback([{ target: element, isIntersecting: true } as unknown as IntersectionObserverEntry], this as unknown as IntersectionObserver)
    }
  }

  afterEach(() => {
    vi.unstubAllGlobals()
    FakeObserver.made = []
  })

  const page = (formulas: string[]) => (
    <div data-scroll-root>
      {formulas.map((tex, index) => (
        <MathFormula key={tex} tex={tex} display={false} index={index} />
      ))}
    </div>
  )

  it('watches the block the formulas sit in, once, and typesets them all when it comes near', async () => {
    vi.stubGlobal('IntersectionObserver', FakeObserver)
    const formulas = ['a_1 + b_1', 'a_2 + b_2', 'a_3 + b_3']
    const block = (texts: string[], start: number) => (
      <div {...{ [NEAR_BLOCK]: '' }}>
        {texts.map((tex, index) => (
          <MathFormula key={tex} tex={tex} display={false} index={start + index} />
        ))}
      </div>
    )
    const { container, unmount } = render(
      <div data-scroll-root>
        {block(formulas.slice(0, 2), 0)}
        {block(formulas.slice(2), 2)}
      </div>,
    )
    const [first, second] = container.querySelectorAll(`[${NEAR_BLOCK}]`)
    expect(FakeObserver.made).toHaveLength(1)
    const observer = FakeObserver.made[0]
    expect([...observer.watched]).toEqual([first, second])
    await act(async () => observer.near(first))
    await vi.waitFor(() => expect(first.querySelectorAll('.math-inline')).toHaveLength(2))
    expect(second.querySelector('.math-inline')).toBeNull()
    expect([...observer.watched]).toEqual([second])
    unmount()
    expect(observer.watched.size).toBe(0)
    expect(observer.disconnected).toBe(true)
  })

  it.each([
    ['left before any formula came near', () => {}],
    ['left after one was typeset', () => FakeObserver.made[0].near(document.querySelector('.math-source')!)],
  ])('lets go of the scrolling box once the page is %s', async (_, before) => {
    vi.stubGlobal('IntersectionObserver', FakeObserver)
    const { unmount } = render(page(['a_1 + b_1', 'a_2 + b_2', 'a_3 + b_3']))
    expect(FakeObserver.made).toHaveLength(1)
    expect(FakeObserver.made[0].options.root).toBe(document.querySelector('[data-scroll-root]'))
    await act(async () => before())
    unmount()
    for (const observer of FakeObserver.made) {
      expect(observer.watched.size).toBe(0)
      expect(observer.disconnected).toBe(true)
    }
  })
})

describe('MathFormula markup', () => {
  afterEach(() => vi.unstubAllGlobals())

  // The typeset elements of a page left behind go with it; a formula that
  // stays keeps them, also through the double effects of strict mode (its
  // markup is there from the start once it is typeset).
  it.each([
    { left: true, kept: false },
    { left: false, kept: true },
  ])('page left: $left, markup kept: $kept', async ({ left, kept }) => {
    vi.stubGlobal('IntersectionObserver', undefined)
    vi.stubGlobal('requestAnimationFrame', (callback: FrameRequestCallback) => setTimeout(() => callback(performance.now()), 0))
    vi.stubGlobal('cancelAnimationFrame', (handle: number) => clearTimeout(handle))
    const formulas = [`z_{${left}} = \\sqrt{2}`, `\\frac{${left}}{3}`]
    const page = (
      <p>
        {formulas.map((tex, index) => (
          <MathFormula key={tex} tex={tex} display={index === 1} index={index} />
        ))}
      </p>
    )
    const first = render(page)
    await waitFor(() => expect(first.container.querySelectorAll('.math')).toHaveLength(formulas.length))
    first.unmount()
    const { container, unmount } = render(<StrictMode>{page}</StrictMode>)
    const typeset = [...container.querySelectorAll('.math')]
    expect(typeset).toHaveLength(formulas.length)
    if (left) unmount()
    for (const element of typeset) expect((element.shadowRoot?.childNodes.length ?? 0) > 0).toBe(kept)
  })
})
