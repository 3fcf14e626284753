import { describe, expect, it } from 'vitest'
import { buildAnswers, canSubmitAnswers, chooseOption } from './question-answers'

describe('question answers', () => {
  it('chooses one label for single choice and toggles in order for multi-select', () => {
    expect(chooseOption(['a'], 'b', false)).toEqual(['b'])
    expect(chooseOption(['b'], 'b', false)).toEqual(['b'])
    expect(chooseOption(['c'], 'a', true)).toEqual(['c', 'a'])
    expect(chooseOption(['c', 'a'], 'c', true)).toEqual(['a'])
  })

  it.each([
    [{ selected: ['Yes'], other: 'but only once' }, 'Yes, but only once'],
    [{ selected: ['B', 'A'], other: '' }, 'B, A'],
    [{ selected: [], other: 'free text' }, 'free text'],
    [{ selected: [], other: '' }, undefined],
  ])('answers %j as %j', (state, answer) => {
    const answers = buildAnswers([{ question: 'Q1?' }, { question: 'Q2?' }], [state, { selected: ['x'], other: '' }])
    expect(answers['Q1?']).toBe(answer)
    expect(answers['Q2?']).toBe('x')
  })

  it('needs a chosen option or a non-blank text', () => {
    expect(canSubmitAnswers([{ selected: [], other: '   ' }])).toBe(false)
    expect(canSubmitAnswers([{ selected: [], other: '' }, { selected: [], other: ' x' }])).toBe(true)
  })
})
