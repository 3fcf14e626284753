import { afterEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, resetPage } from '../../../../test/native'
import { applySlashPick, loadSlashItems, matchSlashItems, mcpSlashItems, removeSlashQuery, rewriteSlashCommands, skillSlashItems, slashQueryOf, type SlashItem } from './slash-items'

const item = (type: 'skill' | 'mcp', name: string, keywords: string[] = [name]): SlashItem => ({ id: `${type}:${name}`, name, type, description: '', keywords })
const ITEMS = [item('skill', 'pdf'), item('mcp', 'pubmed'), item('skill', 'docx-writer')]

describe('slash commands', () => {
  it.each([
    ['/pdf', '请优先使用 Skill `pdf` 处理以下请求。'],
    ['/pdf  summarise   this\nfile', '请优先使用 Skill `pdf` 处理以下请求。\n\nsummarise this file'],
    ['look up /pubmed and /pdf then /pdf again', '请优先使用 MCP 工具 `pubmed` 处理以下请求。\n请优先使用 Skill `pdf` 处理以下请求。\n\nlook up and then again'],
    ['  plain text  ', 'plain text'],
    ['/unknown stays', '/unknown stays'],
    ['and/pdf inside a word', 'and/pdf inside a word'],
    ['/pdfx is not pdf', '/pdfx is not pdf'],
  ])('rewrites %j', (text, expected) => {
    expect(rewriteSlashCommands(text, ITEMS)).toBe(expected)
  })

  it.each([
    ['/', ''],
    ['hello /pd', 'pd'],
    ['/pd x', null],
    ['a/pd', null],
    ['hello /a/b', null],
    ['line\n/doc', 'doc'],
  ])('finds the open query of %j', (text, query) => {
    expect(slashQueryOf(text)?.query ?? null).toBe(query)
  })

  it('matches names and keywords, case ignored, at most 12', () => {
    const many = Array.from({ length: 20 }, (_, index) => item('skill', `s${String(index).padStart(2, '0')}`))
    expect(matchSlashItems(many, '')).toHaveLength(12)
    expect(matchSlashItems([item('mcp', 'scholar', ['scholar', 'search_papers'])], ' PAPERS ')).toHaveLength(1)
    expect(matchSlashItems(ITEMS, 'zzz')).toEqual([])
  })

  it('picks and escapes the query at the end of the text', () => {
    expect(applySlashPick('please /do', ITEMS[2])).toBe('please /docx-writer ')
    expect(removeSlashQuery('please /do')).toBe('please ')
  })

  it('builds items from skills and MCP configs, leaving out missing skills and reserved servers', () => {
    expect(skillSlashItems([
      { code: 'pdf', name: 'PDF', description: '', status: 'active', tags: ['Docs'] },
      { code: 'gone', name: 'Gone', status: 'missing' },
    ])).toEqual([{ id: 'skill:pdf', name: 'pdf', type: 'skill', description: 'PDF', keywords: ['pdf', 'pdf', 'docs'] }])
    const reply = {
      success: true,
      configs: [
        { name: 'app', exists: true, servers: { lumendesk_zotero: {}, sandbox: {}, notes: { command: 'x' } } },
        { name: 'builtin', exists: true, servers: { scholar: { toolNames: ['search', 'cite'] }, lumendesk_zotero: { description: 'Zotero' } } },
        { name: 'claude', exists: false, servers: { hidden: {} } },
      ],
    }
    expect(mcpSlashItems(reply).map((entry) => [entry.name, entry.description])).toEqual([
      ['notes', ''],
      ['scholar', 'tools: search, cite'],
      ['lumendesk_zotero', 'Zotero'],
    ])
    expect(mcpSlashItems({ success: false, configs: [] })).toEqual([])
  })
})

describe('loadSlashItems', () => {
  afterEach(async () => {
    vi.unstubAllGlobals()
    await resetPage()
  })

  it('gives the skills alone when the MCP listing fails, sorted by name', async () => {
    const bridge = await installFakeBridge()
    bridge.override('list_installed_skills', () => [
      { code: 'zeta', name: 'Z', status: 'active' },
      { code: 'alpha', name: 'A', status: 'inactive' },
    ])
    vi.stubGlobal('fetch', async () => {
      throw new TypeError('Failed to fetch')
    })
    expect((await loadSlashItems()).map((entry) => entry.name)).toEqual(['alpha', 'zeta'])
  })
})
