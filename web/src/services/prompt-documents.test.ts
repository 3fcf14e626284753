import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeBridge } from '../test/fake-bridge'
import { base64ToText } from '../lib/base64'
import { installFakeBridge, resetPage } from '../test/native'
import { DEFAULT_SOUL_MARKDOWN } from './app-constants'
import {
  buildRevisionAttachment,
  buildRevisionPrompt,
  extractRevisionCandidate,
  loadClientDefault,
  loadPromptDocument,
  loadPromptDocuments,
  savePromptDocument,
  type PromptDocumentEdit,
} from './prompt-documents'

const ROOT = '/home/ann/.lumendesk'
let fake: FakeBridge
let fetchMock: ReturnType<typeof vi.fn<typeof fetch>>

beforeEach(async () => {
  fake = await installFakeBridge({ home: '/home/ann' })
  fetchMock = vi.fn<typeof fetch>().mockResolvedValue(new Response('\n# Shipped default\n', { status: 200 }))
  vi.stubGlobal('fetch', fetchMock)
})

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

describe('client default', () => {
  it('is fetched from the page origin without caching, trimmed', async () => {
    expect(await loadClientDefault('agents')).toBe('# Shipped default')
    expect(fetchMock).toHaveBeenCalledWith('/client-defaults/AGENTS.md', { cache: 'no-store' })
  })

  it.each([
    ['an unsuccessful reply', () => fetchMock.mockResolvedValue(new Response('missing', { status: 404 }))],
    ['a failed request', () => fetchMock.mockRejectedValue(new TypeError('Failed to fetch'))],
  ])('falls back to the built-in text after %s', async (_case, arrange) => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    arrange()
    expect(await loadClientDefault('soul')).toBe(DEFAULT_SOUL_MARKDOWN.trim())
  })
})

describe('load', () => {
  it('seeds a missing file with the fallback, followed by one line feed', async () => {
    expect(await loadPromptDocument('soul', '  my soul \n')).toBe('my soul')
    expect(fake.files.readText(`${ROOT}/SOUL.md`)).toBe('my soul\n')
  })

  it('seeds with the client default when the fallback is empty', async () => {
    expect(await loadPromptDocument('agents', '   ')).toBe('# Shipped default')
    expect(fake.files.readText(`${ROOT}/AGENTS.md`)).toBe('# Shipped default\n')
  })

  it('rewrites a file that holds only blank lines', async () => {
    fake.files.put(`${ROOT}/SOUL.md`, '\n\n  \n')
    expect(await loadPromptDocument('soul', 'seed')).toBe('seed')
    expect(fake.files.readText(`${ROOT}/SOUL.md`)).toBe('seed\n')
  })

  it('never rewrites a file that has text, whatever the fallback', async () => {
    fake.files.put(`${ROOT}/SOUL.md`, '  user text\n\n')
    expect(await loadPromptDocument('soul', 'other')).toBe('user text')
    expect(fake.files.readText(`${ROOT}/SOUL.md`)).toBe('  user text\n\n')
    expect(fetchMock).not.toHaveBeenCalled()
  })

  it('loads both documents', async () => {
    fake.files.put(`${ROOT}/AGENTS.md`, 'agents text')
    expect(await loadPromptDocuments({ soul: 'soul seed', agents: 'unused' })).toEqual({
      soulMarkdown: 'soul seed',
      agentsMarkdown: 'agents text',
    })
  })

  it('writes nothing in a plain browser', async () => {
    delete window.__LUMENDESK_IPC__
    expect(await loadPromptDocument('soul', 'seed')).toBe('seed')
    expect(await savePromptDocument('soul', ' text ')).toBe('text')
    expect(fake.calls.filter((call) => call.command.startsWith('plugin:fs'))).toEqual([])
  })

  it('passes a file failure on to the caller', async () => {
    fake.override('plugin:fs|read_text_file', () => {
      throw 'Failed to read: Permission denied (os error 13)'
    })
    fake.files.put(`${ROOT}/SOUL.md`, 'x')
    await expect(loadPromptDocument('soul')).rejects.toThrow('Permission denied')
  })
})

describe('save', () => {
  it('writes the trimmed text with exactly one line feed, creating the folder', async () => {
    expect(await savePromptDocument('agents', '\n\n# Title\n\nBody\n\n\n')).toBe('# Title\n\nBody')
    expect(fake.files.readText(`${ROOT}/AGENTS.md`)).toBe('# Title\n\nBody\n')
  })

  it('refuses empty content', async () => {
    await expect(savePromptDocument('soul', ' \n\t ')).rejects.toThrow('Prompt document content cannot be empty')
    expect(fake.files.exists(`${ROOT}/SOUL.md`)).toBe(false)
  })
})

describe('revision request', () => {
  const edit: PromptDocumentEdit = {
    kind: 'soul',
    fileLabel: 'SOUL.md',
    menuLabel: '决策原则',
    title: '定义智能体做决定时最优先遵守的原则',
    request: '  增加一条：引用必须可追溯  ',
  }

  it('asks for a complete new document', () => {
    expect(buildRevisionPrompt(edit)).toBe('请根据随附的“决策原则修改任务单”，完成本次文档修订，并输出一份完整新版文档供我确认。')
  })

  it('attaches the task sheet as a Markdown data address', () => {
    const attachment = buildRevisionAttachment(edit, '# Soul\n当前内容')
    expect(attachment).toMatchObject({ id: 'prompt-document-soul', type: 'file', name: '决策原则修改任务单.md', mimeType: 'text/markdown' })
    const prefix = 'data:text/markdown;base64,'
    expect(attachment.data.startsWith(prefix)).toBe(true)
    expect(base64ToText(attachment.data.slice(prefix.length))).toBe(
      [
        '# 文档修改任务单',
        '',
        '- 文档名称：SOUL.md',
        '- 页面名称：决策原则',
        '- 修改对象：定义智能体做决定时最优先遵守的原则',
        '',
        '## 修改要求',
        '增加一条：引用必须可追溯',
        '',
        '## 当前文档',
        '```md',
        '# Soul\n当前内容',
        '```',
        '',
        '## 输出要求',
        '- 请直接输出一份完整的新版 Markdown 文档。',
        '- 不要只给片段或差异说明。',
        '- 如果信息不足，请先提出最少必要问题。',
      ].join('\n'),
    )
  })

  it.each([
    [
      'the first block when the later one is a one-line fragment',
      [{ id: 'm1', type: 'text', content: 'A:\n```markdown\n# Soul\nline two\n```\nand\n```md\nfragment\n```' }],
      { content: '# Soul\nline two', sourceMessageId: 'm1' },
    ],
    [
      'a one-line block that begins with front matter',
      [{ id: 'm2', type: 'text', content: '```MD\n---id: x\n```' }],
      { content: '---id: x', sourceMessageId: 'm2' },
    ],
    [
      'the newest text message that has a candidate',
      [
        { id: 'old', type: 'text', content: '```\nold\ndoc\n```' },
        { id: 'new', type: 'text', content: '```md\nnew\ndoc\n```' },
        { id: 'tool', type: 'tool_use', content: '```md\ntool\noutput\n```' },
        { id: 'last', type: 'text', content: 'no block here' },
      ],
      { content: 'new\ndoc', sourceMessageId: 'new' },
    ],
    ['nothing without a usable block', [{ id: 'x', type: 'text', content: '```md\n   \n```' }], null],
  ])('yields %s', (_case, messages, expected) => {
    expect(extractRevisionCandidate(messages)).toEqual(expected)
  })
})
