import { act, fireEvent, render, screen } from '@testing-library/react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { controlUnderButton, SCROLL_BUTTON_BAND, useAutoScroll } from './useAutoScroll'

afterEach(() => vi.restoreAllMocks())

describe('scroll button placement', () => {
  const box = { bottom: 600 }
  it.each([
    ['an option ending inside the band', [{ top: 520, bottom: 600 - SCROLL_BUTTON_BAND + 1 }], true],
    ['an option reaching past the foot', [{ top: 590, bottom: 660 }], true],
    ['options well above the band', [{ top: 300, bottom: 400 }], false],
    ['an option scrolled out below', [{ top: 620, bottom: 680 }], false],
    ['no form at all', [], false],
  ])('%s → hidden: %s', (_, controls, hidden) => {
    expect(controlUnderButton(box, controls)).toBe(hidden)
  })
})

describe('following the message area', () => {
  function Area() {
    const { messagesContainerRef, showScrollButton } = useAutoScroll(false, false, 10)
    return <div ref={messagesContainerRef} data-testid="area" data-button={String(showScrollButton)} />
  }

  it('reads the box at most once a frame, at the position the frame ends with', () => {
    const frames: FrameRequestCallback[] = []
    vi.spyOn(window, 'requestAnimationFrame').mockImplementation((callback) => frames.push(callback))
    vi.spyOn(window, 'cancelAnimationFrame').mockImplementation(() => undefined)
    const runFrame = () => act(() => frames.splice(0).forEach((callback) => callback(performance.now())))
    render(<Area />)
    const box = screen.getByTestId('area')
    Object.defineProperty(box, 'scrollHeight', { value: 5000 })
    Object.defineProperty(box, 'clientHeight', { value: 500 })
    const reads = vi.spyOn(box, 'querySelectorAll')
    runFrame()
    expect(reads).toHaveBeenCalledTimes(1)
    expect(box.dataset.button).toBe('true')

    for (let top = 100; top <= 4500; top += 100) {
      box.scrollTop = top
      fireEvent.scroll(box)
    }
    expect(reads).toHaveBeenCalledTimes(1)
    runFrame()
    expect(reads).toHaveBeenCalledTimes(2)
    expect(box.dataset.button).toBe('false')
  })
})
