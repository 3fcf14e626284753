import { describe, expect, it } from 'vitest'
import { classifyContentType, extractTextContent, isStoredKnowledgeName, sanitizeKnowledgeFileName } from './knowledge-storage'

describe('sanitizeKnowledgeFileName', () => {
  it.each([
    ['notes/a/b.md', 'notes_a_b.md'],
    ['a:b*c?.txt', 'a_b_c_.txt'],
    ['  ...  ', 'untitled'],
    ['', 'untitled'],
    ['...hidden', 'hidden'],
    ['a....b', 'a.b'],
    ['x\\y<z>|"q"', 'x_y_z___q_'],
    ['tab\there  now', 'tab_here now'],
    ['line\nbreak', 'line_break'],
    ['../../.ssh/id_rsa', '_._.ssh_id_rsa'],
    ['e\u0301.txt', 'é.txt'],
  ])('%j → %j', (input, expected) => {
    expect(sanitizeKnowledgeFileName(input)).toBe(expected)
  })

  it('cuts to 255 UTF-16 units', () => {
    expect(sanitizeKnowledgeFileName('a'.repeat(300))).toHaveLength(255)
  })
})

describe('classifyContentType', () => {
  it.each([
    ['image/svg+xml', 'x.svg', 'image'],
    ['', 'report.PDF', 'pdf'],
    ['', 'memo.docx', 'word'],
    ['application/vnd.openxmlformats-officedocument.spreadsheetml.sheet', 'a', 'excel'],
    ['', 'deck.ppt', 'ppt'],
    ['text/csv', 'a.csv', 'text'],
    ['', 'readme.md', 'text'],
    ['application/zip', 'a.zip', 'other'],
  ])('%j %j → %s', (mime, name, kind) => {
    expect(classifyContentType(mime, name)).toBe(kind)
  })
})

describe('extractTextContent', () => {
  it.each([
    [new File(['hello'], 'a.md', { type: '' }), 'hello'],
    [new File(['x'], 'a.docx', { type: '' }), '[Word 文档 - 文本提取功能开发中]'],
    [new File(['<svg/>'], 'a.svg', { type: 'image/svg+xml' }), '[图片文件 - OCR 功能开发中]'],
    [new File(['x'], 'a.bin', { type: 'application/octet-stream' }), '[不支持的文件类型]'],
  ])('%#', async (file, text) => {
    expect(await extractTextContent(file)).toBe(text)
  })
})

describe('isStoredKnowledgeName', () => {
  it.each([
    ['1700000000000_notes.md', true],
    ['../../.ssh/id_rsa', false],
    ['/etc/passwd', false],
    ['https://example.com/a', false],
    ['..', false],
    ['', false],
  ])('%j → %s', (name, ok) => {
    expect(isStoredKnowledgeName(name)).toBe(ok)
  })
})
