import { describe, expect, it } from 'vitest'
import {
  buildSessionTaskId,
  buildTaskRoute,
  generateRandomSessionId,
  generateSessionId,
  readTaskIdFromQuery,
  slugifyPrompt,
} from './task-naming'

describe('prompt slugs', () => {
  it.each([
    ['帮我创建一个网站', 'website'],
    ['Please help', 'please-help'],
    ['数据库优化', 'data-optimize'],
    ['重做', 'do'],
    ['永久删除文件', 'delete-file'],
    ['Write a literature review on CRISPR off-target effects in 2024!', 'literature-review-crispr-off-target-effects'],
    ['a I x', 'a-i-x'],
    ['！？。，', 'task'],
    ['请帮忙看看', 'task'],
    ['', 'task'],
  ])('%s → %s', (prompt, slug) => {
    expect(slugifyPrompt(prompt)).toBe(slug)
  })

  it('only ever holds lower-case letters, digits and hyphens, at most 50 long', () => {
    const slug = slugifyPrompt('Ünïcödé 生成 REPORT_2024 — 分析/数据; 设计 ✓ 导出 导入 上传 下载 extra words')
    expect(slug).toMatch(/^[a-z0-9-]{1,50}$/)
  })

  it.each([
    // Sixty characters with the hyphen at 45: cut at the hyphen.
    ['at a late hyphen, before it', `${'x'.repeat(45)} ${'y'.repeat(14)}`, 45],
    // Sixty characters with the hyphen at 20: too early to cut at.
    ['at an early hyphen, at exactly 50', `${'x'.repeat(20)} ${'y'.repeat(39)}`, 50],
  ])('cuts a long candidate %s', (_case, prompt, length) => {
    const slug = slugifyPrompt(prompt)
    expect(slug).toHaveLength(length)
    expect(slug.endsWith('-')).toBe(false)
  })
})

describe('identifiers', () => {
  it('makes a session id of the local time and the slug', () => {
    expect(generateSessionId('！？', new Date(2025, 0, 2, 3, 4, 5))).toBe('20250102030405_task')
    expect(generateSessionId('Build a website', new Date(2025, 11, 31, 23, 59, 9))).toBe('20251231235909_website')
  })

  it('makes random session ids of ten URL-safe characters', () => {
    const ids = new Set(Array.from({ length: 50 }, () => generateRandomSessionId()))
    for (const id of ids) expect(id).toMatch(/^[A-Za-z0-9_-]{10}$/)
    expect(ids.size).toBe(50)
    expect(buildSessionTaskId('abcDEF_-12', 1)).toBe('abcDEF_-12-task-01')
  })

  it.each(['plain', 'a&b=c d', '中文?#/%'])('round-trips the task id %s through the task route', (id) => {
    const route = buildTaskRoute(id)
    expect(route.startsWith('/task?taskId=')).toBe(true)
    expect(readTaskIdFromQuery(route.slice('/task'.length))).toBe(id)
  })

  it.each(['', '?', '?taskId=', '?other=1'])('reads no task id from %s', (query) => {
    expect(readTaskIdFromQuery(query)).toBeUndefined()
  })
})
