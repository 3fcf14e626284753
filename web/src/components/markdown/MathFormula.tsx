import type katexModule from 'katex'
import { useEffect, useRef, useState } from 'react'

// Formulas are typeset only when they come near the visible part of the
// page, by KaTeX loaded on first use, and at most MATH_PER_MESSAGE of them in
// one message: past that the TeX source is shown as it is, so a very long
// answer costs neither time nor memory for its formulas.
export const MATH_PER_MESSAGE = 400
const NEAR = '800px 0px'
const CACHE_LIMIT = 2000
// Time spent typesetting in one frame: a screenful that comes near together
// is typeset over a few frames rather than holding one.
const FRAME_BUDGET_MS = 6
// Typeset markup handed to the page in one frame, in characters, at most.
// Drawing a formula costs far more than typesetting it (a small fraction is
// some sixty elements to style and lay out, and a slow machine's web engine
// takes milliseconds for each), so a frame takes only this much, however
// fast the typesetting went; a formula larger than that still goes alone.
export const FRAME_MARKUP = 16_000
// The share follows what drawing it cost: a frame that took longer than
// SLOW_FRAME_MS after a share halves the next one (down to MIN_MARKUP), a
// quick one lets it grow again.
const MIN_MARKUP = 1_000
const SLOW_FRAME_MS = 40
const QUICK_FRAME_MS = 24
let share = FRAME_MARKUP
// When the last share was handed over (a frame's time), 0 when none was.
let sharedAt = 0

type Katex = typeof katexModule
let katexLoad: Promise<Katex> | null = null
let katexLoaded: Katex | null = null
const loadKatex = () => (katexLoad ??= import('katex').then((module) => module.default))

// Typeset markup by display mode and source, newest last.
const typeset = new Map<string, string>()

function typesetWith(katex: Katex, tex: string, display: boolean): string {
  const key = `${display ? 'D' : 'I'}${tex}`
  const cached = typeset.get(key)
  if (cached !== undefined) return cached
  const html = katex.renderToString(tex, { displayMode: display, throwOnError: false, strict: 'ignore' })
  typeset.set(key, html)
  if (typeset.size > CACHE_LIMIT) typeset.delete(typeset.keys().next().value as string)
  return html
}

// Formulas waiting for their turn: typeset (into the cache) under the
// frame's budget, then handed to their component, which draws the cached
// markup. A formula whose component is gone costs nothing.
interface Due {
  tex: string
  display: boolean
  alive: () => boolean
  ready: (katex: Katex) => void
}
const due: Due[] = []
let head = 0
let draining = 0

function drain(frame: number) {
  draining = 0
  const katex = katexLoaded
  if (!katex) return
  if (sharedAt > 0) {
    const took = frame - sharedAt
    if (took > SLOW_FRAME_MS) share = Math.max(MIN_MARKUP, share / 2)
    else if (took < QUICK_FRAME_MS) share = Math.min(FRAME_MARKUP, share * 1.5)
  }
  sharedAt = 0
  const deadline = performance.now() + FRAME_BUDGET_MS
  let markup = 0
  while (head < due.length) {
    const next = due[head]
    if (!next.alive()) {
      head++
      continue
    }
    const html = typesetWith(katex, next.tex, next.display)
    if (markup > 0 && markup + html.length > share) break
    head++
    markup += html.length
    next.ready(katex)
    if (performance.now() >= deadline) break
  }
  if (markup > 0) sharedAt = frame
  if (head >= due.length) {
    due.length = 0
    head = 0
  } else draining = requestAnimationFrame(drain)
}

function typesetSoon(entry: Due) {
  due.push(entry)
  if (!draining) draining = requestAnimationFrame(drain)
}

// One observer per scrolling box: its margin must widen that box, not the
// window, or formulas just below the box's edge would count as far away. An
// observer goes with the last formula it waits for, so a page left behind
// (its scrolling box and the messages in it) is never held here.
interface Watcher {
  observer: IntersectionObserver
  waiting: Map<Element, () => void>
}
const watchers = new Map<Element | null, Watcher>()

function forget(root: Element | null, watcher: Watcher, target: Element) {
  if (!watcher.waiting.delete(target)) return
  watcher.observer.unobserve(target)
  if (watcher.waiting.size === 0 && watchers.get(root) === watcher) {
    watcher.observer.disconnect()
    watchers.delete(root)
  }
}

function watch(element: Element, onNear: () => void): () => void {
  if (typeof IntersectionObserver === 'undefined') {
    onNear()
    return () => {}
  }
  const root = element.closest('[data-scroll-root]')
  let watcher = watchers.get(root)
  if (!watcher) {
    const waiting = new Map<Element, () => void>()
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const callback = entry.isIntersecting ? waiting.get(entry.target) : undefined
          if (!callback) continue
          forget(root, made, entry.target)
          callback()
        }
      },
      { root, rootMargin: NEAR },
    )
    const made: Watcher = { observer, waiting }
    watchers.set(root, (watcher = made))
  }
  const own = watcher
  own.waiting.set(element, onNear)
  own.observer.observe(element)
  return () => forget(root, own, element)
}

export function MathFormula({ tex, display, index }: { tex: string; display: boolean; index: number }) {
  const overBudget = index >= MATH_PER_MESSAGE
  const cached = overBudget ? null : (typeset.get(`${display ? 'D' : 'I'}${tex}`) ?? null)
  // Set once the formula has come near the view and its turn has come.
  const [katex, setKatex] = useState<Katex | null>(null)
  const placeholder = useRef<HTMLElement>(null)
  const shown = useRef<HTMLElement>(null)
  const html = cached ?? (katex && !overBudget ? typesetWith(katex, tex, display) : null)

  // Typeset markup is some sixty elements the page made from text, which
  // only their outer element holds. Once that element has left the page it
  // lets them go at once: the element itself may live on until the script
  // engine next collects in full, which can be many pages later, since the
  // engine cannot tell what the markup under it costs.
  useEffect(() => {
    const element = shown.current
    if (html === null || !element) return
    return () => {
      if (!element.isConnected) element.replaceChildren()
    }
  }, [html])

  useEffect(() => {
    const element = placeholder.current
    if (overBudget || html !== null || !element) return
    let current = true
    const stop = watch(element, () => {
      const show = () => typesetSoon({ tex, display, alive: () => current, ready: (loaded) => setKatex(loaded) })
      if (katexLoaded) show()
      else
        void loadKatex().then((loaded) => {
          katexLoaded = loaded
          show()
        })
    })
    return () => {
      current = false
      stop()
    }
  }, [overBudget, html, tex, display])

  if (html !== null) {
    return display ? (
      <div ref={shown as React.RefObject<HTMLDivElement>} className="math math-display" dangerouslySetInnerHTML={{ __html: html }} />
    ) : (
      <span ref={shown as React.RefObject<HTMLSpanElement>} className="math math-inline" dangerouslySetInnerHTML={{ __html: html }} />
    )
  }
  const source = display ? `$$${tex}$$` : `$${tex}$`
  if (display)
    return (
      <div ref={placeholder as React.RefObject<HTMLDivElement>} className="math-source text-muted-foreground my-4 font-mono text-sm whitespace-pre-wrap">
        {source}
      </div>
    )
  return (
    <span ref={placeholder as React.RefObject<HTMLSpanElement>} className="math-source text-muted-foreground font-mono text-[0.9em]">
      {source}
    </span>
  )
}
