import type katexModule from 'katex'
import { useEffect, useLayoutEffect, useRef, useState } from 'react'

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
// KaTeX's own rules, for the formulas' shadow roots (the page keeps the
// @font-face rules: fonts are the document's, and loading them twice would
// cost a second load).
let formulaStyles = ''
const loadKatex = () =>
  (katexLoad ??= Promise.all([import('katex'), import('katex/dist/katex.min.css?inline')]).then(([katex, styles]) => {
    formulaStyles = styles.default.replace(/@font-face\s*\{[^}]*\}/g, '')
    return katex.default
  }))

// A typeset formula is drawn in a shadow root of its own, styled by KaTeX's
// rules alone. In the page, each of its few dozen elements is matched against
// every rule of the page's style sheets (and takes the custom properties the
// page sets on every element): drawing a screenful of formulas there held
// the web engine for hundreds of milliseconds, a dozen times what the same
// markup costs behind a shadow boundary.
let formulaSheet: CSSStyleSheet | null | undefined

function shared(): CSSStyleSheet | null {
  if (formulaSheet !== undefined) return formulaSheet
  try {
    const sheet = new CSSStyleSheet()
    sheet.replaceSync(formulaStyles)
    formulaSheet = sheet
  } catch {
    formulaSheet = null
  }
  return formulaSheet
}

function fill(host: HTMLElement, html: string) {
  const root = host.shadowRoot ?? host.attachShadow({ mode: 'open' })
  const sheet = 'adoptedStyleSheets' in root ? shared() : null
  if (sheet) {
    root.adoptedStyleSheets = [sheet]
    root.innerHTML = html
  } else root.innerHTML = `<style>${formulaStyles}</style>${html}`
}

// Typeset markup by display mode and source, newest last.
const typeset = new Map<string, string>()

function typesetWith(katex: Katex, tex: string, display: boolean): string {
  const key = `${display ? 'D' : 'I'}${tex}`
  const cached = typeset.get(key)
  if (cached !== undefined) return cached
  // No MathML beside the markup: the hidden copy was a third of the cost of
  // drawing a formula; readers get the TeX source as the formula's label.
  const html = katex.renderToString(tex, { displayMode: display, output: 'html', throwOnError: false, strict: 'ignore' })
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
// window, or formulas just below the box's edge would count as far away. It
// watches the block a formula sits in (an element marked NEAR_BLOCK, a piece
// of a long answer), not each formula: the web engine works out every
// target's place on every frame, and a few hundred formulas watched one by
// one held it for tens of milliseconds a frame. An observer goes with the last
// formula it waits for, so a page left behind (its scrolling box and the
// messages in it) is never held here.
export const NEAR_BLOCK = 'data-math-block'

interface Watcher {
  observer: IntersectionObserver
  waiting: Map<Element, Set<() => void>>
}
const watchers = new Map<Element | null, Watcher>()

function forget(root: Element | null, watcher: Watcher, target: Element, callback?: () => void) {
  const callbacks = watcher.waiting.get(target)
  if (!callbacks) return
  if (callback) callbacks.delete(callback)
  if (callback && callbacks.size > 0) return
  watcher.waiting.delete(target)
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
  const target = element.closest(`[${NEAR_BLOCK}]`) ?? element
  let watcher = watchers.get(root)
  if (!watcher) {
    const waiting = new Map<Element, Set<() => void>>()
    const observer = new IntersectionObserver(
      (entries) => {
        for (const entry of entries) {
          const callbacks = entry.isIntersecting ? waiting.get(entry.target) : undefined
          if (!callbacks) continue
          forget(root, made, entry.target)
          for (const callback of callbacks) callback()
        }
      },
      { root, rootMargin: NEAR },
    )
    const made: Watcher = { observer, waiting }
    watchers.set(root, (watcher = made))
  }
  const own = watcher
  // A callback of its own, so the same formula drawn twice waits twice.
  const callback = () => onNear()
  const callbacks = own.waiting.get(target)
  if (callbacks) callbacks.add(callback)
  else {
    own.waiting.set(target, new Set([callback]))
    own.observer.observe(target)
  }
  return () => forget(root, own, target, callback)
}

export function MathFormula({ tex, display, index }: { tex: string; display: boolean; index: number }) {
  const overBudget = index >= MATH_PER_MESSAGE
  const cached = overBudget ? null : (typeset.get(`${display ? 'D' : 'I'}${tex}`) ?? null)
  // Set once the formula has come near the view and its turn has come.
  const [katex, setKatex] = useState<Katex | null>(null)
  const placeholder = useRef<HTMLElement>(null)
  const drawn = useRef<HTMLElement>(null)
  const html = cached ?? (katex && !overBudget ? typesetWith(katex, tex, display) : null)

  useLayoutEffect(() => {
    if (html !== null && drawn.current) fill(drawn.current, html)
  }, [html, display])

  // Typeset markup is some sixty elements the page made from text, which
  // only their host holds. Once the host has left the page it lets them go
  // at once: the host itself may live on until the script engine next
  // collects in full, which can be many pages later, since the engine
  // cannot tell what the markup under it costs.
  useEffect(() => {
    const element = drawn.current
    if (html === null || !element) return
    return () => {
      if (!element.isConnected) element.shadowRoot?.replaceChildren()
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
      <div ref={drawn as React.RefObject<HTMLDivElement>} className="math math-display" role="img" aria-label={tex} />
    ) : (
      <span ref={drawn as React.RefObject<HTMLSpanElement>} className="math math-inline" role="img" aria-label={tex} />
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
