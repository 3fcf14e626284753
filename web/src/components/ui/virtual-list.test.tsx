import { render } from '@testing-library/react'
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
})
