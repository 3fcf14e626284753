import {
  cloneElement,
  isValidElement,
  useCallback,
  useEffect,
  useLayoutEffect,
  useMemo,
  useReducer,
  useRef,
  useState,
  type CSSProperties,
  type ReactElement,
  type ReactNode,
  type RefObject,
} from 'react'

// A list that renders only the rows near the visible part of its scrolling
// box. Row heights are estimated until a row has been drawn once, then
// measured (and watched, so a row that grows moves the rows after it). The
// row at the top of the view stays where it is when rows above it change
// height, and a box scrolled to its end stays at its end while rows grow.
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

interface Range {
  start: number
  end: number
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

function rowOffsets<Item>(
  items: readonly Item[],
  keys: readonly (string | number)[],
  heights: ReadonlyMap<string | number, number>,
  estimateHeight: ((item: Item, index: number) => number) | undefined,
  gap: number,
  version: number,
): Float64Array {
  const result = new Float64Array(items.length + 1)
  result[0] = version * 0
  for (let i = 0; i < items.length; i++) {
    const height = heights.get(keys[i]) ?? estimateHeight?.(items[i], i) ?? DEFAULT_ESTIMATE
    result[i + 1] = result[i] + height + (height > 0 ? gap : 0)
  }
  return result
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
  const [version, bump] = useReducer((count: number) => count + 1, 0)
  const [gap, setGap] = useState(0)
  const [range, setRange] = useState<Range>({ start: 0, end: Math.min(items.length, 30) })
  const anchor = useRef<{ key: string | number; top: number } | null>(null)
  const pinned = useRef(false)
  const frame = useRef(0)
  const gapRead = useRef(false)

  const scrollBox = useCallback((): HTMLElement | null => {
    const outer = scroller ? scroller.current : null
    return outer ?? listRef.current
  }, [scroller])

  const keys = useMemo(() => items.map((item, index) => itemKey(item, index)), [items, itemKey])

  // Row tops from the start of the list, gaps included; offsets[n] is the end
  // of the last row plus one gap. Worked out on every render (a pass over the rows is cheap next to
  // drawing one); `version` changes whenever a measured height does.
  const offsets = rowOffsets(items, keys, heights, estimateHeight, gap, version)

  const listTop = useCallback((box: HTMLElement) => {
    const list = listRef.current
    if (!list || list === box) return 0
    return list.getBoundingClientRect().top - box.getBoundingClientRect().top + box.scrollTop
  }, [])

  const computeRange = useCallback((): Range => {
    const box = scrollBox()
    const count = items.length
    if (!box || count === 0) return { start: 0, end: count }
    const top = box.scrollTop - listTop(box)
    const start = firstEndingBelow(offsets, count, top - overscan)
    let end = start
    const bottom = top + box.clientHeight + overscan
    while (end < count && offsets[end] < bottom) end++
    return { start, end: Math.max(end, Math.min(count, start + 1)) }
  }, [scrollBox, items.length, listTop, offsets, overscan])

  // The row at the top of the view and where it sits, so that a change of
  // heights above it can be undone by scrolling.
  const recordAnchor = useCallback(() => {
    const box = scrollBox()
    const list = listRef.current
    if (!box || !list) return
    pinned.current = box.scrollHeight - box.scrollTop - box.clientHeight <= PINNED_DISTANCE && box.scrollTop > 0
    const boxTop = box.getBoundingClientRect().top
    anchor.current = null
    for (const element of list.querySelectorAll<HTMLElement>(':scope > [data-vindex]')) {
      const rect = element.getBoundingClientRect()
      if (rect.bottom > boxTop) {
        const index = Number(element.dataset.vindex)
        anchor.current = { key: keys[index], top: rect.top - boxTop }
        break
      }
    }
  }, [scrollBox, keys])

  const update = useCallback(() => {
    frame.current = 0
    const next = computeRange()
    setRange((current) => (current.start === next.start && current.end === next.end ? current : next))
    recordAnchor()
  }, [computeRange, recordAnchor])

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

  // Rows drawn: measured after each commit and watched for later growth.
  const measure = useCallback(() => {
    const list = listRef.current
    if (!list) return false
    let changed = false
    for (const element of list.querySelectorAll<HTMLElement>(':scope > [data-vindex]')) {
      const key = keys[Number(element.dataset.vindex)]
      if (key === undefined) continue
      const height = element.getClientRects().length ? element.getBoundingClientRect().height : 0
      if (heights.get(key) !== height) {
        heights.set(key, height)
        changed = true
      }
    }
    return changed
  }, [keys, heights])

  const rowObserver = useRef<ResizeObserver | null>(null)
  useEffect(() => {
    if (typeof ResizeObserver === 'undefined') return
    rowObserver.current = new ResizeObserver(() => {
      if (measure()) bump()
    })
    return () => rowObserver.current?.disconnect()
  }, [measure])

  useLayoutEffect(() => {
    const list = listRef.current
    const box = scrollBox()
    if (!list || !box) return
    // The list's own gap, read once: reading styles forces a style pass.
    if (!gapRead.current) {
      gapRead.current = true
      const measuredGap = gapOf(list)
      if (measuredGap !== gap) setGap(measuredGap)
    }
    const observer = rowObserver.current
    if (observer) {
      observer.disconnect()
      for (const element of list.querySelectorAll<HTMLElement>(':scope > [data-vindex]')) observer.observe(element)
    }
    if (measure()) {
      bump()
      return
    }
    // Heights settled for this commit: keep the view where it was.
    if (pinned.current) {
      box.scrollTop = box.scrollHeight
    } else if (anchor.current) {
      const index = keys.indexOf(anchor.current.key)
      const element = index >= 0 ? list.querySelector<HTMLElement>(`:scope > [data-vindex="${index}"]`) : null
      if (element) {
        const shift = element.getBoundingClientRect().top - box.getBoundingClientRect().top - anchor.current.top
        if (Math.abs(shift) >= 1) box.scrollTop += shift
      }
    }
    const next = computeRange()
    if (next.start !== range.start || next.end !== range.end) setRange(next)
    else recordAnchor()
  })

  const count = items.length
  const start = Math.min(range.start, count)
  const end = Math.min(Math.max(range.end, start), count)
  const rows: ReactNode[] = []
  const Spacer = as === 'div' ? 'div' : 'li'
  if (start > 0) rows.push(<Spacer key="before" aria-hidden style={{ height: Math.max(0, offsets[start] - gap) }} />)
  for (let index = start; index < end; index++) {
    const content = children(items[index], index)
    const key = keys[index]
    if (isValidElement(content) && typeof content.type === 'string')
      rows.push(cloneElement(content as ReactElement<Record<string, unknown>>, { key, 'data-vindex': index }))
    else
      rows.push(
        <div key={key} data-vindex={index} className="empty:hidden">
          {content}
        </div>,
      )
  }
  if (end < count) rows.push(<Spacer key="after" aria-hidden style={{ height: Math.max(0, offsets[count] - gap - offsets[end]) }} />)

  const List = as
  return (
    <List ref={listRef as RefObject<never>} className={className} style={style} {...rest}>
      {rows}
    </List>
  )
}
