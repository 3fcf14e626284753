import { useLayoutEffect, useRef, useState, type ReactNode } from 'react'

// A table of any number of rows that draws only the rows in view. Its rows
// are one line each (a long cell is cut, its whole text in the tooltip), so
// they all have the height of the first one drawn and the rows in view
// follow from the scroll position alone, whatever the count; a count that
// grows while a file is read costs nothing but the new height. Past the
// height a browser can lay out, the scroll position maps to rows in
// proportion. Cells draw their own right and bottom borders (the first one
// its left too) rather than the table collapsing theirs: resolving collapsed
// borders lengthened the frames that drew new rows (the first screen of a
// long workbook by about a third).

const GUESSED_ROW_HEIGHT = 29
const OVERSCAN_ROWS = 10
// Rows drawn at most, should the box not be held to the panel's height.
const MAX_VIEW_ROWS = 150
// Well below the largest box WebKit and Chromium lay out (about 33.5
// million pixels).
const MAX_HEIGHT = 8_000_000
const COLUMN_WIDTH = 160
const GUTTER_WIDTH = 64

export interface VirtualTableProps {
  header: readonly unknown[]
  rowCount: number
  // A row not read yet may be undefined; it is drawn empty until it is.
  rowAt: (index: number) => readonly unknown[] | undefined
  // The label of the leading column (the spreadsheet's row numbers); no
  // leading column without it.
  rowLabel?: (index: number) => string
  footer: ReactNode
  'data-testid'?: string
}

function cellText(value: unknown): string {
  return value === undefined || value === null ? '' : String(value)
}

export function VirtualTable({ header, rowCount, rowAt, rowLabel, footer, 'data-testid': testId }: VirtualTableProps) {
  const scrollerRef = useRef<HTMLDivElement>(null)
  const bodyRef = useRef<HTMLTableSectionElement>(null)
  const [view, setView] = useState({ top: 0, height: 0 })
  const [rowHeight, setRowHeight] = useState(GUESSED_ROW_HEIGHT)

  useLayoutEffect(() => {
    const scroller = scrollerRef.current
    if (!scroller) return
    let frame = 0
    const read = () => {
      frame = 0
      setView((shown) => (shown.top === scroller.scrollTop && shown.height === scroller.clientHeight ? shown : { top: scroller.scrollTop, height: scroller.clientHeight }))
    }
    const later = () => {
      if (!frame) frame = requestAnimationFrame(read)
    }
    read()
    scroller.addEventListener('scroll', later, { passive: true })
    const observer = typeof ResizeObserver === 'undefined' ? null : new ResizeObserver(later)
    observer?.observe(scroller)
    return () => {
      scroller.removeEventListener('scroll', later)
      observer?.disconnect()
      if (frame) cancelAnimationFrame(frame)
    }
  }, [])

  const fullHeight = rowCount * rowHeight
  const height = Math.min(fullHeight, MAX_HEIGHT)
  const viewRows = Math.min(MAX_VIEW_ROWS, Math.ceil(view.height / rowHeight) + 1)
  const scrollable = Math.max(1, height - view.height)
  const top = Math.min(view.top, scrollable)
  // The row at the top of the view, and where the drawn rows begin.
  const firstInView = fullHeight <= MAX_HEIGHT ? Math.floor(top / rowHeight) : Math.floor((top / scrollable) * Math.max(0, rowCount - viewRows + 1))
  const first = Math.max(0, Math.min(rowCount, firstInView - OVERSCAN_ROWS))
  const last = Math.min(rowCount, firstInView + viewRows + OVERSCAN_ROWS)
  // The height of a drawn row, read once rows are laid out (again when the
  // drawn rows move, in case fonts changed it).
  useLayoutEffect(() => {
    const drawnRow = bodyRef.current?.querySelector('tr[data-row]')
    if (!drawnRow) return
    const measured = drawnRow.getBoundingClientRect().height
    if (measured > 0 && Math.abs(measured - rowHeight) > 0.01) setRowHeight(measured)
  }, [rowHeight, first, rowCount])
  const before = fullHeight <= MAX_HEIGHT ? first * rowHeight : Math.max(0, top - (firstInView - first) * rowHeight)
  const after = Math.max(0, height - before - (last - first) * rowHeight)

  let columns = header.length
  const drawn: { index: number; cells: readonly unknown[] | undefined }[] = []
  for (let index = first; index < last; index++) {
    const cells = rowAt(index)
    if (cells && cells.length > columns) columns = cells.length
    drawn.push({ index, cells })
  }
  const spanned = columns + (rowLabel ? 1 : 0)
  const width = columns * COLUMN_WIDTH + (rowLabel ? GUTTER_WIDTH : 0)

  return (
    <div className="flex h-full min-h-0 flex-1 flex-col" data-testid={testId}>
      <div ref={scrollerRef} className="min-h-0 flex-1 overflow-auto" data-testid="table-scroller">
        <table className="table-fixed border-separate border-spacing-0 text-sm" style={{ width }}>
          <colgroup>
            {rowLabel && <col style={{ width: GUTTER_WIDTH }} />}
            {Array.from({ length: columns }, (_, index) => (
              <col key={index} style={{ width: COLUMN_WIDTH }} />
            ))}
          </colgroup>
          <thead className="bg-muted sticky top-0 z-10">
            <tr>
              {rowLabel && <th className="bg-muted sticky left-0 z-20 border-y border-r first:border-l px-2 py-1 text-xs">#</th>}
              {Array.from({ length: columns }, (_, index) => (
                <th key={index} className="overflow-hidden border-y border-r first:border-l px-2 py-1 text-left font-semibold text-ellipsis whitespace-nowrap" title={cellText(header[index])}>
                  {cellText(header[index])}
                </th>
              ))}
            </tr>
          </thead>
          <tbody ref={bodyRef}>
            {before > 0 && (
              <tr aria-hidden>
                <td colSpan={spanned} style={{ height: before, padding: 0, border: 0 }} />
              </tr>
            )}
            {drawn.map(({ index, cells }) => (
              <tr key={index} data-row={index}>
                {rowLabel && <td className="bg-muted text-muted-foreground sticky left-0 overflow-hidden border-r border-b first:border-l px-2 py-1 text-xs whitespace-nowrap">{rowLabel(index)}</td>}
                {Array.from({ length: columns }, (_, column) => {
                  const text = cellText(cells?.[column])
                  return (
                    <td key={column} className="h-7 overflow-hidden border-r border-b first:border-l px-2 py-1 text-ellipsis whitespace-nowrap" title={text.length > 20 ? text : undefined}>
                      {text}
                    </td>
                  )
                })}
              </tr>
            ))}
            {after > 0 && (
              <tr aria-hidden>
                <td colSpan={spanned} style={{ height: after, padding: 0, border: 0 }} />
              </tr>
            )}
          </tbody>
        </table>
      </div>
      <div className="text-muted-foreground border-t px-3 py-1 text-xs" data-testid="table-footer">
        {footer}
      </div>
    </div>
  )
}
