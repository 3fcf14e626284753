import { render } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { VirtualList } from './virtual-list'

afterEach(() => {
  vi.unstubAllGlobals()
})

describe('VirtualList', () => {
  it('draws, before its first layout has been seen, only the rows its guesses need to fill the window', () => {
    // An observer that never reports: the list stays as its first render left it.
    vi.stubGlobal(
      'ResizeObserver',
      class {
        observe() {}
        unobserve() {}
        disconnect() {}
      },
    )
    const items = Array.from({ length: 5000 }, (_, index) => index)
    const rendered = new Set<number>()
    const { container } = render(
      <VirtualList items={items} itemKey={(item) => item} estimateHeight={() => 100}>
        {(item) => {
          rendered.add(item)
          return <p>Row {item}</p>
        }}
      </VirtualList>,
    )
    expect(container.textContent).toContain('Row 0')
    expect(Math.max(...rendered)).toBe(Math.ceil(window.innerHeight / 100) - 1)
    // The rows after them stand as one spacer of their guessed height.
    const spacer = container.querySelector<HTMLElement>('[aria-hidden]:last-child')
    expect(Number.parseFloat(spacer?.style.height ?? '0')).toBe((5000 - rendered.size) * 100)
  })

  it('draws a row again when its item, its place or the drawing function changes', () => {
    interface Row {
      id: string
      text: string
    }
    const rows: Row[] = [
      { id: 'a', text: 'first' },
      { id: 'b', text: 'second' },
    ]
    const draw = (label: string) => (row: Row, index: number) => <p>{`${label} ${index} ${row.text}`}</p>
    const list = (items: Row[], children: (row: Row, index: number) => ReactNode) => (
      <VirtualList items={items} itemKey={(row) => row.id} estimateHeight={() => 20}>
        {children}
      </VirtualList>
    )
    const same = draw('row')
    const { container, rerender } = render(list(rows, same))
    const shown = () => [...container.querySelectorAll<HTMLElement>('[data-vindex]')].map((element) => `${element.dataset.vindex}:${element.textContent}`)
    expect(shown()).toEqual(['0:row 0 first', '1:row 1 second'])
    const cases: [string, Row[], (row: Row, index: number) => ReactNode, string[]][] = [
      ['an item replaced', [rows[0], { id: 'b', text: 'grown' }], same, ['0:row 0 first', '1:row 1 grown']],
      ['a row put in above', [{ id: 'z', text: 'new' }, rows[0], rows[1]], same, ['0:row 0 new', '1:row 1 first', '2:row 2 second']],
      ['another drawing function', rows, draw('plan'), ['0:plan 0 first', '1:plan 1 second']],
    ]
    for (const [label, items, children, expected] of cases) {
      rerender(list(items, children))
      expect(shown(), label).toEqual(expected)
    }
  })
})
