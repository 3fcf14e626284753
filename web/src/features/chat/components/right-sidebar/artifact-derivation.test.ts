import { describe, expect, it } from 'vitest'
import type { AgentMessage } from '../../agent/types'
import type { FileRecord } from '../../../../storage/database/records'
import {
  artifactTypeByExtension,
  deriveArtifacts,
  deriveMcpTools,
  deriveUploadedArtifacts,
  deriveWrittenFiles,
  duplicateKey,
  fileRowType,
  isReviewableArtifact,
  mentionedFiles,
  resolveArtifactPath,
  treeFileType,
  uploadType,
  usedSkillNames,
} from './artifact-derivation'

const write = (file_path: string, content = 'x'): AgentMessage => ({ type: 'tool_use', name: 'Write', id: file_path, input: { file_path, content } })
const text = (content: string): AgentMessage => ({ type: 'text', content })
const row = (path: string, type = 'document', name = path.split('/').pop()!): FileRecord => ({
  id: 1, task_id: 't', name, type, path, preview: null, thumbnail: null, is_favorite: false, created_at: '',
})

describe('type tables', () => {
  it.each([
    ['a.tsx', 'jsx', 'jsx', 'text'], ['a.ico', 'text', 'image', 'image'], ['a.mp3', 'text', 'audio', 'audio'],
    ['voice.WAV', 'text', 'audio', 'audio'], ['a.opus', 'text', 'audio', 'audio'], ['a.ogg', 'text', 'audio', 'audio'],
    ['clip.mov', 'text', 'video', 'video'], ['a.mkv', 'text', 'video', 'video'], ['a.webm', 'text', 'video', 'video'],
    ['a.py', 'code', 'code', 'text'], ['a.weird', 'text', 'code', 'text'], ['README', 'text', 'code', 'text'],
    ['a.json', 'json', 'json', 'json'], ['a.woff2', 'text', 'font', 'text'],
  ])('types %s as %s (artifacts), %s (tree), %s (uploads)', (name, a, c, d) => {
    expect([artifactTypeByExtension(name), treeFileType(name), uploadType(name)]).toEqual([a, c, d])
  })

  it('maps file rows', () => {
    expect(['image', 'website', 'note', 'code'].map(fileRowType)).toEqual(['image', 'html', 'text', 'code'])
  })
})

describe('paths', () => {
  it.each([
    ['out/a.pdf', 'C:\\data\\sessions\\s1', 'C:\\data\\sessions\\s1\\out/a.pdf'],
    ['out/a.pdf', '/home/u/s1/', '/home/u/s1/out/a.pdf'],
    ['/abs/a.pdf', '/home/u/s1', '/abs/a.pdf'],
    ['D:/a.pdf', '/home/u/s1', 'D:/a.pdf'],
    ['rel.pdf', undefined, 'rel.pdf'],
  ])('resolves %s in %s', (path, workingDir, resolved) => {
    expect(resolveArtifactPath(path, workingDir)).toBe(resolved)
  })

  it('gives one key to spellings of the same file', () => {
    const keys = ['C:\\data\\sessions\\s1\\out/a.pdf', '"C:/data//sessions/s1/out/a.pdf/"', 'c:/data/sessions/s1/out/a.pdf']
    expect(new Set(keys.map((key) => duplicateKey(key)))).toEqual(new Set(['c:/data/sessions/s1/out/a.pdf']))
  })
})

describe('reviewable artifacts', () => {
  it.each([
    ['/s/report.docx', 'document', true],
    ['/s/attachments/report.docx', 'document', false],
    ['/s/node_modules/x/readme.md', 'markdown', false],
    ['/s/data.json', 'json', false],
    ['/s/run.py', 'code', false],
    ['/s/extract_info.pdf', 'pdf', false],
    ['/s/input-schema.md', 'markdown', false],
    ['/s/debugger.md', 'markdown', true],
    ['/s/chart.png?x=1', 'image', true],
    ['/s/notes.txt', 'text', false],
    ['/s/slides', 'presentation', true],
  ] as const)('%s (%s) reviewable: %s', (path, type, reviewable) => {
    expect(isReviewableArtifact({ path, name: path.split('/').pop()!, type })).toBe(reviewable)
  })
})

describe('deriveArtifacts', () => {
  it('shows a file once whether written, mentioned or stored', () => {
    const messages = [write('/s/report.docx'), text('Saved to "/s/report.docx" and `/s/report.docx`.'), write('/s/data.json')]
    const artifacts = deriveArtifacts(messages, '/s', [row('/s/report.docx'), row('search://q', 'website')])
    expect(artifacts).toEqual([{ id: '/s/report.docx', name: 'report.docx', type: 'document', content: 'x', path: '/s/report.docx' }])
  })

  it('resolves a relative write in the session folder and matches a mention of it', () => {
    const messages = [write('out/a.pdf'), text('See C:/data/sessions/s1/out/a.pdf now, and "C:/data/sessions/s1/out/a.pdf"')]
    const artifacts = deriveArtifacts(messages, 'C:\\data\\sessions\\s1', [])
    expect(artifacts.map((artifact) => artifact.path)).toEqual(['C:\\data\\sessions\\s1\\out/a.pdf'])
  })

  it('finds names in quotes and paths, including ones with CJK characters', () => {
    expect(mentionedFiles(`'a b.png' then /tmp/报告.pdf and /x/y.XLSX.`)).toEqual(['a b.png', '/tmp/报告.pdf', '/x/y.XLSX', '/tmp/报告.pdf'])
  })

  it('falls back to every written file, unfiltered and by first path', () => {
    expect(deriveWrittenFiles([write('/s/a.py'), write('/s/a.py', 'second'), write('/s/b.json')])).toEqual([
      { id: '/s/a.py', path: '/s/a.py', name: 'a.py', type: 'code', content: 'x' },
      { id: '/s/b.json', path: '/s/b.json', name: 'b.json', type: 'json', content: 'x' },
    ])
  })
})

describe('other sections', () => {
  it('derives uploads with their locations', () => {
    const attachments = [
      { id: '1', type: 'image', name: 'p.png', data: 'data:image/png;base64,AA', mimeType: 'image/png', path: '/s/attachments/p.png' },
      { id: '2', type: 'file', name: 'r.pdf', data: '/s/attachments/r.pdf', mimeType: 'application/pdf' },
      { id: '3', type: 'file', name: 'gone.pdf', data: '', mimeType: 'application/pdf' },
      { id: '4', type: 'file', name: 'r.pdf', data: '/S/attachments/r.pdf', mimeType: 'application/pdf' },
    ] as const
    const uploads = deriveUploadedArtifacts([{ type: 'user', content: '', attachments: [...attachments] }])
    expect(uploads).toEqual([
      { id: '/s/attachments/p.png', name: 'p.png', type: 'image', content: 'data:image/png;base64,AA', path: '/s/attachments/p.png' },
      { id: '/s/attachments/r.pdf', name: 'r.pdf', type: 'pdf', content: undefined, path: '/s/attachments/r.pdf' },
    ])
  })

  it('pairs MCP calls with their results by id', () => {
    const tools = deriveMcpTools([
      { type: 'tool_use', name: 'mcp__search__query', id: 'a', input: { q: 1 } },
      { type: 'tool_use', name: 'Read', id: 'b' },
      { type: 'tool_use', name: 'mcp__files__' },
      { type: 'tool_result', toolUseId: 'a', output: 'failed', isError: true },
    ])
    expect(tools).toEqual([
      { id: 'a', name: 'mcp__search__query', displayName: 'query', input: { q: 1 }, output: 'failed', isError: true },
      { id: 'tool-2', name: 'mcp__files__', displayName: 'files', input: undefined, output: undefined, isError: undefined },
    ])
  })

  it('collects the used skill names', () => {
    const names = usedSkillNames([
      { type: 'tool_use', name: 'Skill', input: { skill: 'pdf' } },
      { type: 'tool_use', name: 'Skill', input: { skill: 'pdf' } },
      { type: 'tool_use', name: 'Write', input: { skill: 'no' } },
    ])
    expect([...names]).toEqual(['pdf'])
  })
})
