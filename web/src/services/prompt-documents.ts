import { textToBase64 } from '../lib/base64'
import { isDesktopShell } from '../lib/native/bridge'
import { exists, mkdir, readTextFile, writeTextFile } from '../lib/native/fs'
import { DEFAULT_AGENTS_MARKDOWN, DEFAULT_SOUL_MARKDOWN } from './app-constants'
import { getDataRoot, getPathSeparator } from './paths'

// The two prompt documents in the data folder. A file is written only when
// it is missing or blank (the native program seeds the same way), so the
// user's text is never overwritten by a load.

export type PromptDocumentKind = 'soul' | 'agents'

export const PROMPT_DOCUMENT_FILE_NAMES: Record<PromptDocumentKind, string> = {
  soul: 'SOUL.md',
  agents: 'AGENTS.md',
}

const BUILT_IN: Record<PromptDocumentKind, string> = {
  soul: DEFAULT_SOUL_MARKDOWN,
  agents: DEFAULT_AGENTS_MARKDOWN,
}

export const EMPTY_PROMPT_DOCUMENT_MESSAGE = 'Prompt document content cannot be empty'

export interface PromptDocumentEdit {
  kind: PromptDocumentKind
  fileLabel: string
  menuLabel: string
  title: string
  request: string
}

export interface PromptDocumentAttachment {
  id: string
  type: 'file'
  name: string
  mimeType: string
  data: string
}

export async function loadClientDefault(kind: PromptDocumentKind): Promise<string> {
  try {
    const response = await fetch(`/client-defaults/${PROMPT_DOCUMENT_FILE_NAMES[kind]}`, { cache: 'no-store' })
    if (response.ok) return (await response.text()).trim()
  } catch (error) {
    console.warn('[PromptDocuments] Failed to load client default:', error)
  }
  return BUILT_IN[kind].trim()
}

async function documentPath(kind: PromptDocumentKind): Promise<{ root: string; path: string }> {
  const [root, sep] = await Promise.all([getDataRoot(), getPathSeparator()])
  return { root, path: root + sep + PROMPT_DOCUMENT_FILE_NAMES[kind] }
}

export async function loadPromptDocument(kind: PromptDocumentKind, fallback?: string): Promise<string> {
  const seed = async () => (fallback?.trim() ? fallback : await loadClientDefault(kind)).trim()
  if (!isDesktopShell()) return seed()

  const { root, path } = await documentPath(kind)
  await mkdir(root, { recursive: true })
  if (await exists(path)) {
    const current = (await readTextFile(path)).trim()
    if (current) return current
  }
  const text = await seed()
  await writeTextFile(path, text + '\n')
  return text
}

export async function loadPromptDocuments(fallbacks: { soul?: string; agents?: string } = {}): Promise<{
  soulMarkdown: string
  agentsMarkdown: string
}> {
  const [soulMarkdown, agentsMarkdown] = await Promise.all([
    loadPromptDocument('soul', fallbacks.soul),
    loadPromptDocument('agents', fallbacks.agents),
  ])
  return { soulMarkdown, agentsMarkdown }
}

export async function savePromptDocument(kind: PromptDocumentKind, content: string): Promise<string> {
  const text = content.trim()
  if (!text) throw new Error(EMPTY_PROMPT_DOCUMENT_MESSAGE)
  if (!isDesktopShell()) return text
  const { root, path } = await documentPath(kind)
  await mkdir(root, { recursive: true })
  await writeTextFile(path, text + '\n')
  return text
}

export function buildRevisionPrompt(edit: PromptDocumentEdit): string {
  return `请根据随附的“${edit.menuLabel}修改任务单”，完成本次文档修订，并输出一份完整新版文档供我确认。`
}

export function buildRevisionAttachment(edit: PromptDocumentEdit, currentText: string): PromptDocumentAttachment {
  const sheet = [
    '# 文档修改任务单',
    '',
    `- 文档名称：${edit.fileLabel}`,
    `- 页面名称：${edit.menuLabel}`,
    `- 修改对象：${edit.title}`,
    '',
    '## 修改要求',
    edit.request.trim(),
    '',
    '## 当前文档',
    '```md',
    currentText,
    '```',
    '',
    '## 输出要求',
    '- 请直接输出一份完整的新版 Markdown 文档。',
    '- 不要只给片段或差异说明。',
    '- 如果信息不足，请先提出最少必要问题。',
  ].join('\n')
  const mimeType = 'text/markdown'
  return {
    id: `prompt-document-${edit.kind}`,
    type: 'file',
    name: `${edit.menuLabel}修改任务单.md`,
    mimeType,
    data: `data:${mimeType};base64,${textToBase64(sheet)}`,
  }
}

// The fields of an agent message that the candidate search reads.
export interface RevisionSourceMessage {
  type: string
  content?: unknown
  id?: string
  messageId?: string
}

const FENCED_BLOCK = /```(?:markdown|md)?\n([\s\S]*?)```/gi

// The rewritten document an agent proposed: the newest text message's last
// fenced Markdown block that looks like a whole document (several lines, or
// front matter).
export function extractRevisionCandidate(
  messages: readonly RevisionSourceMessage[],
): { content: string; sourceMessageId: string | undefined } | null {
  for (let index = messages.length - 1; index >= 0; index -= 1) {
    const message = messages[index]
    if (message.type !== 'text' || typeof message.content !== 'string' || !message.content) continue
    const blocks = [...message.content.matchAll(FENCED_BLOCK)].map((match) => match[1].trim())
    for (let block = blocks.length - 1; block >= 0; block -= 1) {
      const text = blocks[block]
      if (text && (text.includes('\n') || text.startsWith('---'))) {
        return { content: text, sourceMessageId: message.id ?? message.messageId }
      }
    }
  }
  return null
}
