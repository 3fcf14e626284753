import {
  cloneElement,
  createContext,
  isValidElement,
  useContext,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type CSSProperties,
  type Dispatch,
  type ReactElement,
  type ReactNode,
  type RefObject,
  type SetStateAction,
} from 'react'

// A list that renders only the rows near the visible part of its scrolling
// box. Row heights are estimated until a row has been drawn once, then
// measured (and watched, so a row that grows moves the rows after it). The
// row at the top of the view stays where it is when rows above it change
// height, and a box scrolled to its end stays at its end while rows grow.
//
// Nothing is measured while React renders or commits: rows are read in the
// resize observer's callback, which the browser calls right after its own
// layout and before it paints, so reading costs no extra layout and a
// correction of the scroll position shows in the same frame.
//
// The box that scrolls is either the list itself (no `scroller`) or an
// ancestor the caller names; content above the list inside that box is fine.

export interface VirtualListProps<Item> {
  items: readonly Item[]
  itemKey: (item: Item, index: number) => string | number
  children: (item: Item, index: number) => ReactNode
  // A first guess at a row's height in pixels.
  estimateHeight?: (item: Item, index: number) => number
  scroller?: RefObject<HTMLElement | null>
  as?: 'div' | 'ul' | 'ol'
  className?: string
  style?: CSSProperties
  // Pixels drawn beyond each edge of the view.
  overscan?: number
  'aria-label'?: string
  'data-testid'?: string
}

const DEFAULT_ESTIMATE = 80
const DEFAULT_OVERSCAN = 800
const PINNED_DISTANCE = 2
// Rows drawn at most before the first layout.
const FIRST_SCREEN_LIMIT = 30

interface Range {
  start: number
  end: number
}

interface DrawnRow<Item> {
  item: Item
  index: number
  render: (item: Item, index: number) => ReactNode
  element: ReactElement
}

// UI state of a row (a group expanded) kept by the list, so a row scrolled
// out of the drawn range and back finds it as it was; and rows held drawn
// while something of theirs must stay on screen (an open dialog).
interface RowStore {
  values: Map<string, unknown>
  hold(on: boolean): void
}
const RowStateContext = createContext<RowStore | null>(null)

// Like useState, but inside a VirtualList row the value outlives the row's
// unmounting. `name` tells apart the values of one row.
export function useRowState<T>(name: string, initial: T | (() => T)): [T, Dispatch<SetStateAction<T>>] {
  const row = useContext(RowStateContext)
  const [value, setValue] = useState<T>(() => {
    if (row?.values.has(name)) return row.values.get(name) as T
    return typeof initial === 'function' ? (initial as () => T)() : initial
  })
  const set = useCallback<Dispatch<SetStateAction<T>>>(
    (next) =>
      setValue((current) => {
        const result = typeof next === 'function' ? (next as (value: T) => T)(current) : next
        row?.values.set(name, result)
        return result
      }),
    [row, name],
  )
  return [value, set]
}

// While `active`, the row stays drawn wherever the list is scrolled.
export function useHoldRow(active: boolean): void {
  const row = useContext(RowStateContext)
  useEffect(() => {
    if (!row || !active) return
    row.hold(true)
    return () => row.hold(false)
  }, [row, active])
}

function gapOf(element: HTMLElement): number {
  const style = getComputedStyle(element)
  if (!style.display.includes('flex') && !style.display.includes('grid')) return 0
  const gap = parseFloat(style.rowGap)
  return Number.isFinite(gap) ? gap : 0
}

// First index whose row ends below `y` (offsets[i + 1] > y).
function firstEndingBelow(offsets: Float64Array, count: number, y: number): number {
  let low = 0
  let high = count
  while (low < high) {
    const middle = (low + high) >> 1
    if (offsets[middle + 1] > y) high = middle
    else low = middle + 1
  }
  return low
}


// How many rows of these guessed heights fill `height` pixels from the top.
function firstScreen(estimates: Float64Array, height: number): number {
  let end = 0
  for (let top = 0; end < estimates.length && end < FIRST_SCREEN_LIMIT && top < height; end++) top += estimates[end]
  return end
}

function rowOffsets(keys: readonly (string | number)[], heights: ReadonlyMap<string | number, number>, estimates: Float64Array, gap: number): Float64Array {
  const result = new Float64Array(keys.length + 1)
  for (let i = 0; i < keys.length; i++) {
    const height = heights.get(keys[i]) ?? estimates[i]
    result[i + 1] = result[i] + height + (height > 0 ? gap : 0)
  }
  return result
}

// The last offsets worked out, kept until the rows, their estimates, the gap
// or a measured height change.
class OffsetsCache {
  private keys: readonly (string | number)[] | null = null
  private estimates: Float64Array | null = null
  private gap = 0
  private offsets: Float64Array | null = null

  get(keys: readonly (string | number)[], heights: ReadonlyMap<string | number, number>, estimates: Float64Array, gap: number): Float64Array {
    if (this.offsets && this.keys === keys && this.estimates === estimates && this.gap === gap) return this.offsets
    this.keys = keys
    this.estimates = estimates
    this.gap = gap
    return (this.offsets = rowOffsets(keys, heights, estimates, gap))
  }

  invalidate(): void {
    this.offsets = null
  }
}

export function VirtualList<Item>({
  items,
  itemKey,
  children,
  estimateHeight,
  scroller,
  as = 'div',
  className,
  style,
  overscan = DEFAULT_OVERSCAN,
  ...rest
}: VirtualListProps<Item>) {
  const listRef = useRef<HTMLElement | null>(null)
  const [heights] = useState(() => new Map<string | number, number>())
  const [, bump] = useReducer((count: number) => count + 1, 0)
  const anchor = useRef<{ key: string | number; top: number } | null>(null)
  const pinned = useRef(false)
  const frame = useRef(0)
  const [gap, setGap] = useState(0)
  const gapRead = useRef(false)
  const [rowStores] = useState(() => new Map<string | number, RowStore>())
  const [holds] = useState(() => new Map<string | number, number>())
  const [lastDrawn] = useState(() => new Map<string | number, DrawnRow<Item>>())

  const scrollBox = useCallback((): HTMLElement | null => {
    const outer = scroller ? scroller.current : null
    return outer ?? listRef.current
  }, [scroller])

  const keys = useMemo(() => {
    const result = new Array<string | number>(items.length)
    for (let index = 0; index < items.length; index++) result[index] = itemKey(items[index], index)
    return result
  }, [items, itemKey])
  // Guesses, made once per list of items (a plain loop: the mapping form of
  // Float64Array.from is several times slower over a long task).
  const estimates = useMemo(() => {
    const result = new Float64Array(items.length)
    for (let index = 0; index < items.length; index++) result[index] = estimateHeight ? estimateHeight(items[index], index) : DEFAULT_ESTIMATE
    return result
  }, [items, estimateHeight])
  // Before anything is measured, only the rows that fill the window by their
  // guesses (the box is not read: that could force a layout mid-render).
  // Every row drawn costs its render; the overscan follows once the first
  // layout has settled, in a later frame.
  const [range, setRange] = useState<Range>(() => ({ start: 0, end: firstScreen(estimates, window.innerHeight) }))

  // Row tops from the start of the list, gaps included; offsets[n] is the end
  // of the last row plus one gap. Worked out again only when a height, the
  // rows or the gap changed: with thousands of rows a pass on every scroll
  // frame and render adds up.
  const [offsetsCache] = useState(() => new OffsetsCache())
  const offsetsOf = () => offsetsCache.get(keys, heights, estimates, gap)
  // What the callbacks below read, as of the last commit.
  const current = useRef({ offsetsOf, keys, overscan, count: items.length, gap })

  const listTop = useCallback((box: HTMLElement) => {
    const list = listRef.current
    if (!list || list === box) return 0
    return list.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop
  }, [])

  const drawnRows = useCallback((): HTMLElement[] => {
    const list = listRef.current
    if (!list) return []
    const rows: HTMLElement[] = []
    for (const element of list.children) if (element instanceof HTMLElement && element.dataset.vindex !== undefined) rows.push(element)
    return rows
  }, [])

  const computeRange = useCallback((): Range => {
    const box = scrollBox()
    const { offsetsOf, count, overscan } = current.current
    if (!box || count === 0) return { start: 0, end: count }
    const offsets = offsetsOf()
    const top = box.scrollTop - listTop(box)
    const start = firstEndingBelow(offsets, count, top - overscan)
    let end = start
    const bottom = top + box.clientHeight + overscan
    while (end < count && offsets[end] < bottom) end++
    return { start, end: Math.max(end, Math.min(count, start + 1)) }
  }, [scrollBox, listTop])

  // The row at the top of the view and where it sits, so that a change of
  // heights above it can be undone by scrolling.
  const recordAnchor = useCallback(() => {
    const box = scrollBox()
    if (!box || !listRef.current) return
    pinned.current = box.scrollHeight - box.scrollTop - box.clientHeight <= PINNED_DISTANCE && box.scrollTop > 0
    const boxTop = box.getBoundingClientRect().top
    anchor.current = null
    for (const element of drawnRows()) {
      const rect = element.getBoundingClientRect()
      if (rect.bottom > boxTop) {
        anchor.current = { key: current.current.keys[Number(element.dataset.vindex)], top: rect.top - boxTop }
        break
      }
    }
  }, [scrollBox, drawnRows])

  const applyRange = useCallback((next: Range) => {
    setRange((shown) => (shown.start === next.start && shown.end === next.end ? shown : next))
  }, [])

  // Takes the heights of the rows the observer reports in `entries`, else
  // reads every drawn row's (and the list's gap, once); true when one
  // changed.
  const measure = useCallback((entries?: readonly ResizeObserverEntry[]) => {
    const list = listRef.current
    if (!list) return false
    let changed = false
    // The list's own gap, read once: reading styles costs a style pass
    // unless the browser has just done one.
    if (!gapRead.current) {
      gapRead.current = true
      const measured = gapOf(list)
      if (measured !== current.current.gap) {
        setGap(measured)
        changed = true
      }
    }
    const record = (element: HTMLElement, height: number) => {
      const key = current.current.keys[Number(element.dataset.vindex)]
      if (key === undefined || heights.get(key) === height) return
      heights.set(key, height)
      changed = true
    }
    const read = (element: HTMLElement) => record(element, element.getClientRects().length ? element.getBoundingClientRect().height : 0)
    if (entries) {
      // The observer's own sizes, for the rows that changed: the other drawn
      // rows are not read again on every frame of a scroll.
      for (const entry of entries) {
        const element = entry.target
        if (!(element instanceof HTMLElement) || element.parentElement !== list || element.dataset.vindex === undefined) continue
        const box = entry.borderBoxSize?.[0]
        if (box) record(element, box.blockSize)
        else read(element)
      }
      // A row drawn hidden may never be reported (nothing changed from no
      // size at all).
      for (const element of drawnRows()) if (!heights.has(current.current.keys[Number(element.dataset.vindex)])) read(element)
    } else {
      for (const element of drawnRows()) read(element)
    }
    if (changed) offsetsCache.invalidate()
    return changed
  }, [drawnRows, heights, offsetsCache])

  // After a layout: heights measured, the view kept where it was, and the
  // drawn range widened or narrowed to what is now near the view.
  const settle = useCallback((entries: readonly ResizeObserverEntry[]) => {
    const list = listRef.current
    const box = scrollBox()
    if (!list || !box) return
    // Spacers follow only rows that are not drawn, so a measured row needs
    // no new render of its own.
    measure(entries)
    if (pinned.current) {
      box.scrollTop = box.scrollHeight
    } else if (anchor.current) {
      const index = current.current.keys.indexOf(anchor.current.key)
      const element = index >= 0 ? drawnRows().find((row) => Number(row.dataset.vindex) === index) : undefined
      if (element) {
        const shift = element.getBoundingClientRect().top - box.getBoundingClientRect().top - anchor.current.top
        if (Math.abs(shift) >= 1) box.scrollTop += shift
      }
    }
    applyRange(computeRange())
    recordAnchor()
  }, [scrollBox, measure, drawnRows, applyRange, computeRange, recordAnchor])

  const update = useCallback(() => {
    frame.current = 0
    applyRange(computeRange())
    recordAnchor()
  }, [applyRange, computeRange, recordAnchor])

  useEffect(() => {
    const box = scrollBox()
    if (!box) return
    const onScroll = () => {
      if (!frame.current) frame.current = requestAnimationFrame(update)
    }
    box.addEventListener('scroll', onScroll, { passive: true })
    const resize = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(onScroll)
    resize?.observe(box)
    return () => {
      box.removeEventListener('scroll', onScroll)
      resize?.disconnect()
      if (frame.current) cancelAnimationFrame(frame.current)
      frame.current = 0
    }
  }, [scrollBox, update])

  // The list itself and every drawn row are watched: any change of their
  // sizes (a row drawn, grown or gone) settles the list after that layout.
  const rowObserver = useRef<ResizeObserver | null>(null)
  const observed = useRef(new Set<Element>())
  useEffect(
    () => () => {
      rowObserver.current?.disconnect()
      rowObserver.current = null
      observed.current.clear()
    },
    [],
  )

  useLayoutEffect(() => {
    current.current = { offsetsOf, keys, overscan, count: items.length, gap }
    const list = listRef.current
    if (!list) return
    if (typeof ResizeObserver === 'undefined') {
      // No observer to wait for (a test page): measured here and now.
      if (measure()) bump()
      else {
        const next = computeRange()
        // eslint-disable-next-line react-hooks/set-state-in-effect -- only when the range moved, so it ends
        if (next.start !== range.start || next.end !== range.end) setRange(next)
      }
      return
    }
    let observer = rowObserver.current
    if (!observer) {
      observer = rowObserver.current = new ResizeObserver((entries) => settle(entries))
      observer.observe(list)
    }
    const watched = observed.current
    const rows = drawnRows()
    for (const element of watched) {
      if (!element.isConnected || element.parentElement !== listRef.current) {
        observer.unobserve(element)
        watched.delete(element)
      }
    }
    for (const element of rows) {
      if (watched.has(element)) continue
      observer.observe(element, { box: 'border-box' })
      watched.add(element)
    }
  })

  // Row state of rows no longer in the list is dropped.
  useEffect(() => {
    if (rowStores.size <= keys.length) return
    const present = new Set(keys)
    for (const key of rowStores.keys()) if (!present.has(key)) rowStores.delete(key)
  }, [keys, rowStores])

  const storeFor = (key: string | number): RowStore => {
    let store = rowStores.get(key)
    if (!store) {
      const hold = (on: boolean) => {
        const count = (holds.get(key) ?? 0) + (on ? 1 : -1)
        if (count > 0) holds.set(key, count)
        else holds.delete(key)
        bump()
      }
      rowStores.set(key, (store = { values: new Map(), hold }))
    }
    return store
  }

  const offsets = offsetsOf()
  const gapPx = gap
  const count = items.length
  const start = Math.min(range.start, count)
  const end = Math.min(Math.max(range.end, start), count)
  // The range near the view, and any row held drawn outside it, with
  // spacers standing for the rows between.
  const drawn: number[] = []
  for (let index = start; index < end; index++) drawn.push(index)
  if (holds.size) {
    for (const key of holds.keys()) {
      const index = keys.indexOf(key)
      if (index >= 0 && (index < start || index >= end)) drawn.push(index)
    }
    drawn.sort((a, b) => a - b)
  }
  const rows: ReactNode[] = []
  // A row drawn last time for the same item at the same place is handed
  // back as the same element, which React passes over: a scroll that moves
  // the range renders only the rows it brings in, not every row drawn.
  const nowDrawn = new Map<string | number, DrawnRow<Item>>()
  const Spacer = as === 'div' ? 'div' : 'li'
  const spacer = (key: string, from: number, to: number) =>
    rows.push(<Spacer key={key} aria-hidden style={{ height: Math.max(0, offsets[to] - offsets[from] - gapPx) }} />)
  let next = 0
  for (const index of drawn) {
    if (index > next) spacer(next === 0 ? 'before' : `between-${index}`, next, index)
    next = index + 1
    const item = items[index]
    const key = keys[index]
    const known = lastDrawn.get(key)
    if (known && known.item === item && known.index === index && known.render === children) {
      nowDrawn.set(key, known)
      rows.push(known.element)
      continue
    }
    const content = children(item, index)
    const row =
      isValidElement(content) && typeof content.type === 'string' ? (
        cloneElement(content as ReactElement<Record<string, unknown>>, { 'data-vindex': index })
      ) : (
        <div data-vindex={index} className="empty:hidden">
          {content}
        </div>
      )
    const element = (
      <RowStateContext.Provider key={key} value={storeFor(key)}>
        {row}
      </RowStateContext.Provider>
    )
    nowDrawn.set(key, { item, index, render: children, element })
    rows.push(element)
  }
  if (next < count) spacer('after', next, count)
  lastDrawn.clear()
  for (const [key, row] of nowDrawn) lastDrawn.set(key, row)

  const List = as
  return (
    <List ref={listRef as RefObject<never>} className={className} style={style} {...rest}>
      {rows}
    </List>
  )
}
