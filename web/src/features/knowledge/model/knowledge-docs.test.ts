import { describe, expect, it } from 'vitest'
import { buildLinkDoc, knowledgeIcon, readLinkDescription } from './knowledge-docs'

const zh = { titleLabel: '标题:', descriptionLabel: '简介:' }
const en = { titleLabel: 'Title:', descriptionLabel: 'Description:' }

describe('link documents', () => {
  it('use the host name for a blank title and keep a plain address without a description', () => {
    expect(buildLinkDoc('https://example.com/a?b=1', '  ', '', zh)).toEqual({
      filename: 'example.com',
      file_type: 'text/uri-list',
      file_path: 'https://example.com/a?b=1',
      file_size: 0,
      content_type: 'link',
      content: 'https://example.com/a?b=1',
    })
  })

  it.each(['file:///etc/passwd', 'javascript:alert(1)', 'not a url', '../../.ssh/id_rsa'])('refuse %j, with or without a title', (address) => {
    expect(buildLinkDoc(address, '', '', zh)).toBeNull()
    expect(buildLinkDoc(address, 'Named', 'text', zh)).toBeNull()
  })

  it.each([zh, en])('read their description back in any language (%j)', (labels) => {
    const doc = buildLinkDoc('https://example.com', 'Example', 'First line\nsecond line', labels)
    expect(readLinkDescription(doc?.content ?? null)).toBe('First line\nsecond line')
  })

  it('have no description when the content is the address alone', () => {
    expect(readLinkDescription('https://example.com')).toBeNull()
    expect(readLinkDescription('Description: only\n\nTitle: x')).toBeNull()
  })
})

describe('knowledgeIcon', () => {
  it.each([
    [{ filename: 'x', file_type: 'text/uri-list', content_type: 'link' }, 'link'],
    [{ filename: 'a.SVG', file_type: '', content_type: 'image' }, 'image'],
    [{ filename: 'a', file_type: 'application/pdf', content_type: 'pdf' }, 'pdf'],
    [{ filename: 'a.csv', file_type: 'text/csv', content_type: 'text' }, 'spreadsheet'],
    [{ filename: 'a.doc', file_type: '', content_type: 'word' }, 'word'],
    [{ filename: 'a.pptx', file_type: '', content_type: 'ppt' }, 'presentation'],
    [{ filename: 'a.yml', file_type: '', content_type: 'other' }, 'code'],
    [{ filename: 'a.bin', file_type: '', content_type: 'other' }, 'file'],
  ])('%j → %s', (doc, icon) => {
    expect(knowledgeIcon(doc)).toBe(icon)
  })
})
