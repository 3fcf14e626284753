import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { runInSlices } from './step-scheduler'

beforeEach(() => {
  vi.useFakeTimers()
})

afterEach(() => {
  vi.useRealTimers()
})

// Work that takes `cost` ms per item on its own clock and does items until
// its deadline.
function busyWork(items: number, cost: number) {
  const slices: number[] = []
  let left = items
  let clock = 0
  const now = () => clock
  const work = (deadline: number) => {
    let done = 0
    while (left > 0) {
      clock += cost
      left--
      done++
      if (now() >= deadline) break
    }
    slices.push(done)
    return left > 0
  }
  return { work, now, slices, left: () => left }
}

describe('background work in slices', () => {
  it('does nothing at once, yields to the page between slices and finishes all the work', async () => {
    const { work, now, slices, left } = busyWork(50, 3)
    runInSlices(work, 8, now)
    expect(slices).toEqual([])
    // Each slice ends at its deadline and hands back to the event loop: a
    // timer due meanwhile runs between two slices.
    const between: number[] = []
    setTimeout(() => between.push(slices.length), 0)
    await vi.advanceTimersByTimeAsync(0)
    expect(slices.length).toBeGreaterThan(0)
    expect(between).toEqual([1])
    await vi.runAllTimersAsync()
    expect(left()).toBe(0)
    expect(slices.every((done) => done <= 3)).toBe(true)
    expect(slices.reduce((sum, done) => sum + done, 0)).toBe(50)
  })

  it('moves on by at least one item per slice however slow an item is', async () => {
    const { work, now, slices, left } = busyWork(4, 50)
    runInSlices(work, 8, now)
    await vi.runAllTimersAsync()
    expect(slices).toEqual([1, 1, 1, 1])
    expect(left()).toBe(0)
  })

  it('runs no further slice once stopped', async () => {
    const { work, now, slices } = busyWork(100, 3)
    const stop = runInSlices(work, 8, now)
    await vi.advanceTimersToNextTimerAsync()
    const seen = slices.length
    expect(seen).toBe(1)
    stop()
    await vi.runAllTimersAsync()
    expect(slices.length).toBe(seen)
  })
})
