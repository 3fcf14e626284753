import { describe, expect, it } from 'vitest'
import { controlUnderButton, SCROLL_BUTTON_BAND } from './useAutoScroll'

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
