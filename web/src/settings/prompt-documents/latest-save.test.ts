import { describe, expect, it } from 'vitest'
import { createLatestSaver } from './latest-save'

describe('latest saver', () => {
  it('writes one value at a time and drops values overtaken while waiting', async () => {
    const written: string[] = []
    let release!: () => void
    const gate = new Promise<void>((resolve) => (release = resolve))
    const save = createLatestSaver(async (value: string) => {
      if (value === 'a') await gate
      written.push(value)
      return value.toUpperCase()
    })
    const first = save('a')
    await new Promise((resolve) => setTimeout(resolve))
    const outcomes = Promise.all([first, save('ab'), save('abc')])
    release()
    expect(await outcomes).toEqual([{ result: 'A' }, null, { result: 'ABC' }])
    expect(written).toEqual(['a', 'abc'])
  })

  it('goes on after a failed write', async () => {
    const save = createLatestSaver(async (value: string) => {
      if (value === 'bad') throw new Error('refused')
      return value
    })
    await expect(save('bad')).rejects.toThrow('refused')
    expect(await save('good')).toEqual({ result: 'good' })
  })
})
