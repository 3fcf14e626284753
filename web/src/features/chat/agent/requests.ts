import { loadPromptDocuments } from '../../../services/prompt-documents'
import { getSettings } from '../../../services/settings/store'
import type { ConversationEntry } from './conversation'
import {
  getCurrentAppName,
  getGenImageConfig,
  getMcpConfig,
  getModelConfig,
  getSandboxConfig,
  getSkillsConfig,
} from './run-config'
import type { GenImageConfig, GenTextConfig, McpConfig, MessageAttachment, ModelConfig, SandboxConfig, SkillsConfig } from './types'

// The bodies of POST /agent, /agent/plan and /agent/execute. A member with
// no value is left out of the JSON, never sent as null.

export interface ImagePayload {
  data: string
  mimeType: string
}

export interface DocumentPayload {
  name: string
  path?: string
  data: string
  mimeType: string
}

interface SharedMembers {
  appName: string
  soulMarkdown: string
  agentsMarkdown: string
  modelConfig?: ModelConfig
  genTextConfig?: GenTextConfig
  genImageConfig?: GenImageConfig
}

export interface AgentPlanRequest extends SharedMembers {
  prompt: string
}

export interface AgentRunRequest extends SharedMembers {
  prompt: string
  conversation?: ConversationEntry[]
  workDir: string
  taskId: string
  sandboxConfig?: SandboxConfig
  skillsConfig?: SkillsConfig
  mcpConfig?: McpConfig
  images?: ImagePayload[]
  documents?: DocumentPayload[]
}

export interface AgentExecuteRequest extends SharedMembers {
  planId: string
  prompt: string
  workDir: string
  taskId: string
  sandboxConfig?: SandboxConfig
  skillsConfig?: SkillsConfig
  mcpConfig?: McpConfig
}

export function withoutMissing<T extends object>(value: T): T {
  return Object.fromEntries(Object.entries(value).filter(([, member]) => member !== undefined && member !== null)) as T
}

export function buildAttachmentPayloads(attachments: MessageAttachment[] | undefined): {
  images: ImagePayload[]
  documents: DocumentPayload[]
} {
  const images: ImagePayload[] = []
  const documents: DocumentPayload[] = []
  for (const attachment of attachments ?? []) {
    if (attachment.type === 'image' && attachment.data) {
      images.push({ data: attachment.data, mimeType: attachment.mimeType || 'image/png' })
    } else if (attachment.type === 'file' && (attachment.path || attachment.data)) {
      documents.push(
        withoutMissing({
          name: attachment.name,
          path: attachment.path || undefined,
          data: attachment.data || '',
          mimeType: attachment.mimeType || 'application/octet-stream',
        }),
      )
    }
  }
  return { images, documents }
}

async function promptDocuments(): Promise<{ soulMarkdown: string; agentsMarkdown: string }> {
  const settings = getSettings()
  try {
    return await loadPromptDocuments({ soul: settings.soulMarkdown, agents: settings.agentsMarkdown })
  } catch (error) {
    // A run still goes out with the texts the settings hold.
    console.error('[useAgent] Failed to load prompt documents:', error)
    return { soulMarkdown: settings.soulMarkdown ?? '', agentsMarkdown: settings.agentsMarkdown ?? '' }
  }
}

async function sharedMembers(genTextConfig: GenTextConfig | null | undefined): Promise<SharedMembers> {
  const documents = await promptDocuments()
  return withoutMissing({
    appName: getCurrentAppName(),
    ...documents,
    modelConfig: getModelConfig() ?? undefined,
    genTextConfig: genTextConfig ?? undefined,
    genImageConfig: getGenImageConfig() ?? undefined,
  })
}

function switches(): Pick<AgentRunRequest, 'sandboxConfig' | 'skillsConfig' | 'mcpConfig'> {
  return withoutMissing({
    sandboxConfig: getSandboxConfig() ?? undefined,
    skillsConfig: getSkillsConfig() ?? undefined,
    mcpConfig: getMcpConfig() ?? undefined,
  })
}

export async function buildPlanRequest(input: { prompt: string; genTextConfig: GenTextConfig | null }): Promise<AgentPlanRequest> {
  return { prompt: input.prompt, ...(await sharedMembers(input.genTextConfig)) }
}

export async function buildRunRequest(input: {
  prompt: string
  conversation?: ConversationEntry[]
  workDir: string
  taskId: string
  attachments?: MessageAttachment[]
  genTextConfig: GenTextConfig | null
}): Promise<AgentRunRequest> {
  const { images, documents } = buildAttachmentPayloads(input.attachments)
  const shared = await sharedMembers(input.genTextConfig)
  return withoutMissing({
    prompt: input.prompt,
    appName: shared.appName,
    soulMarkdown: shared.soulMarkdown,
    agentsMarkdown: shared.agentsMarkdown,
    conversation: input.conversation,
    workDir: input.workDir,
    taskId: input.taskId,
    modelConfig: shared.modelConfig,
    images: images.length ? images : undefined,
    documents: documents.length ? documents : undefined,
    ...switches(),
    genTextConfig: shared.genTextConfig,
    genImageConfig: shared.genImageConfig,
  })
}

export async function buildExecuteRequest(input: {
  planId: string
  prompt: string
  workDir: string
  taskId: string
  genTextConfig: GenTextConfig | null
}): Promise<AgentExecuteRequest> {
  const shared = await sharedMembers(input.genTextConfig)
  return withoutMissing({
    planId: input.planId,
    prompt: input.prompt,
    appName: shared.appName,
    soulMarkdown: shared.soulMarkdown,
    agentsMarkdown: shared.agentsMarkdown,
    workDir: input.workDir,
    taskId: input.taskId,
    modelConfig: shared.modelConfig,
    ...switches(),
    genTextConfig: shared.genTextConfig,
    genImageConfig: shared.genImageConfig,
  })
}
