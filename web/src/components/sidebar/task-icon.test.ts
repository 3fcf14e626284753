import { describe, expect, it } from 'vitest'
import { taskIconKind } from './task-icon'

describe('taskIconKind', () => {
  it.each([
    ['做一个网站', 'website'],
    ['Design a WEBSITE landing page', 'website'],
    ['设计一个应用', 'app'],
    ['Build an App', 'app'],
    ['海报设计', 'design'],
    ['整理文档', 'document'],
    ['Summarise the DOCX', 'document'],
    ['Hello there', 'chat'],
    ['', 'chat'],
  ])('%j → %s', (prompt, kind) => {
    expect(taskIconKind(prompt)).toBe(kind)
  })
})
