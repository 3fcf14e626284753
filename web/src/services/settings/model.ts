import { DEFAULT_AGENTS_MARKDOWN, DEFAULT_SOUL_MARKDOWN } from '../app-constants'
import type { PromptDocumentKind } from '../prompt-documents'

export interface ModelProvider {
  id: string
  name: string
  // Held in memory only; stored in the protected storage, never in the
  // settings rows or the local-storage mirror.
  apiKey: string
  baseUrl: string
  enabled: boolean
  models: string[]
  icon: string
  apiKeyUrl: string
  canDelete: boolean
}

export interface SandboxProvider {
  id: string
  type: string
  name: string
  enabled: boolean
  config: { shell?: string; defaultTimeout: number }
}

export interface AgentRuntime {
  id: string
  type: string
  name: string
  enabled: boolean
  config: { model: string }
}

export interface AccentColor {
  id: string
  name: string
  color: string
  darkColor: string
}

export type BackgroundStyleId = 'default' | 'warm' | 'cool'

export interface BackgroundStyle {
  id: BackgroundStyleId
  name: string
  description: string
}

export type ThemeMode = 'light' | 'dark' | 'system'
export type LanguageCode = 'en-US' | 'zh-CN'

export interface PromptDocumentBackup {
  id: string
  kind: PromptDocumentKind
  content: string
  createdAt: string
  sourceTaskId?: string
}

export interface Settings {
  profile: { nickname: string; avatar: string }
  providers: ModelProvider[]
  defaultProvider: string
  defaultModel: string
  genTextProvider: string
  genTextModel: string
  genImageModel: string
  genVideoModel: string
  mcpConfigPath: string
  mcpEnabled: boolean
  mcpUserDirEnabled: boolean
  mcpAppDirEnabled: boolean
  skillsPath: string
  skillsEnabled: boolean
  skillsUserDirEnabled: boolean
  skillsAppDirEnabled: boolean
  workDir: string
  sandboxEnabled: boolean
  sandboxProviders: SandboxProvider[]
  defaultSandboxProvider: string
  agentRuntimes: AgentRuntime[]
  defaultAgentRuntime: string
  maxConversationTurns: number
  maxHistoryTokens: number
  theme: ThemeMode
  accentColor: string
  backgroundStyle: BackgroundStyleId
  language: '' | LanguageCode
  appNameZh: string
  appNameEn: string
  soulMarkdown: string
  agentsMarkdown: string
  promptDocumentBackups: PromptDocumentBackup[]
  loggingDebugEnabled: boolean
  loggingDebugDurationHours: number
  loggingDebugExpiresAt: string | null
  loggingDebugMaxBytes: number
}

function provider(
  id: string,
  name: string,
  baseUrl: string,
  models: string[],
  apiKeyUrl: string,
): ModelProvider {
  return { id, name, apiKey: '', baseUrl, enabled: true, models, icon: name.charAt(0), apiKeyUrl, canDelete: true }
}

export const DEFAULT_PROVIDERS: readonly ModelProvider[] = [
  provider(
    'openrouter',
    'OpenRouter',
    'https://openrouter.ai/api',
    ['anthropic/claude-sonnet-4.5', 'anthropic/claude-opus-4.5'],
    'https://openrouter.ai/keys',
  ),
  provider(
    'minimax',
    'MiniMax',
    'https://api.minimaxi.com/anthropic',
    ['MiniMax-M2.1'],
    'https://platform.minimaxi.com/subscribe/coding-plan',
  ),
  provider('zai', 'Z.ai', 'https://api.z.ai/api/anthropic', ['glm-4.7'], 'https://z.ai/subscribe'),
  provider(
    'volcengine',
    'Volcengine',
    'https://ark.cn-beijing.volces.com/api/coding',
    ['ark-code-latest'],
    'https://volcengine.com/L/ark-coding',
  ),
  provider('302ai', '302.AI', 'https://api.302.ai/cc', ['claude-sonnet-4-5-20250929'], 'https://302.ai'),
  provider(
    'ollama',
    'Ollama',
    'http://localhost:11434',
    ['glm-4.7-flash'],
    'https://docs.ollama.com/integrations/claude-code',
  ),
  provider(
    'siliconflow',
    'SiliconFlow',
    'https://api.siliconflow.cn/',
    ['MiniMaxAI/MiniMax-M2.1', 'zai-org/GLM-4.7'],
    'https://cloud.siliconflow.cn/account/ak',
  ),
  provider(
    'velqo',
    'Lumendesk',
    'https://relay.lumendesk.example',
    [
      'gemini-3-flash-preview',
      'gemini-3.1-pro-preview',
      'gpt-5.2',
      'gpt-5.2-pro',
      'claude-haiku-4-5-20251001',
      'claude-sonnet-4-5-20250929',
    ],
    '',
  ),
]

export const SANDBOX_PROVIDERS: readonly SandboxProvider[] = [
  { id: 'codex', type: 'codex', name: 'Codex Sandbox', enabled: true, config: { defaultTimeout: 120000 } },
  {
    id: 'native',
    type: 'native',
    name: 'Native (No Isolation)',
    enabled: true,
    config: { shell: '/bin/bash', defaultTimeout: 120000 },
  },
]

export const AGENT_RUNTIMES: readonly AgentRuntime[] = [
  { id: 'claude', type: 'claude', name: 'Claude Code', enabled: true, config: { model: 'claude-sonnet-4-20250514' } },
  { id: 'codex', type: 'codex', name: 'OpenAI Codex CLI', enabled: false, config: { model: 'codex' } },
]

export const ACCENT_COLORS: readonly AccentColor[] = [
  { id: 'orange', name: 'Orange', color: 'oklch(0.6716 0.1368 48.513)', darkColor: 'oklch(0.7214 0.1337 49.9802)' },
  { id: 'blue', name: 'Blue', color: 'oklch(0.5469 0.1914 262.881)', darkColor: 'oklch(0.6232 0.1914 262.881)' },
  { id: 'green', name: 'Green', color: 'oklch(0.5966 0.1397 149.214)', darkColor: 'oklch(0.6489 0.1397 149.214)' },
  { id: 'purple', name: 'Purple', color: 'oklch(0.5412 0.1879 293.541)', darkColor: 'oklch(0.6135 0.1879 293.541)' },
  { id: 'pink', name: 'Pink', color: 'oklch(0.6171 0.1762 349.761)', darkColor: 'oklch(0.6894 0.1762 349.761)' },
  { id: 'red', name: 'Red', color: 'oklch(0.5772 0.2077 27.325)', darkColor: 'oklch(0.6495 0.2077 27.325)' },
  { id: 'sage', name: 'Sage', color: 'oklch(0.4531 0.0891 152.535)', darkColor: 'oklch(0.5654 0.1091 152.535)' },
]

export const BACKGROUND_STYLES: readonly BackgroundStyle[] = [
  { id: 'default', name: 'Default', description: 'Clean neutral background' },
  { id: 'warm', name: 'Warm', description: 'Cozy cream and beige tones' },
  { id: 'cool', name: 'Cool', description: 'Crisp blue-gray tones' },
]

function deepFreeze<T>(value: T): T {
  if (value && typeof value === 'object') {
    for (const member of Object.values(value)) deepFreeze(member)
    Object.freeze(value)
  }
  return value
}

export const defaultSettings: Readonly<Settings> = deepFreeze({
  profile: { nickname: 'Guest User', avatar: '' },
  providers: DEFAULT_PROVIDERS.map((entry) => ({ ...entry, models: [...entry.models] })),
  defaultProvider: 'default',
  defaultModel: '',
  genTextProvider: '',
  genTextModel: '',
  genImageModel: '',
  genVideoModel: '',
  mcpConfigPath: '',
  mcpEnabled: true,
  mcpUserDirEnabled: true,
  mcpAppDirEnabled: true,
  skillsPath: '',
  skillsEnabled: true,
  skillsUserDirEnabled: true,
  skillsAppDirEnabled: true,
  workDir: '',
  sandboxEnabled: true,
  sandboxProviders: SANDBOX_PROVIDERS.map((entry) => ({ ...entry, config: { ...entry.config } })),
  defaultSandboxProvider: 'native',
  agentRuntimes: AGENT_RUNTIMES.map((entry) => ({ ...entry, config: { ...entry.config } })),
  defaultAgentRuntime: 'claude',
  maxConversationTurns: 20,
  maxHistoryTokens: 2000,
  theme: 'system',
  accentColor: 'orange',
  backgroundStyle: 'default',
  language: '',
  appNameZh: '知微研读',
  appNameEn: 'Lumendesk',
  soulMarkdown: DEFAULT_SOUL_MARKDOWN,
  agentsMarkdown: DEFAULT_AGENTS_MARKDOWN,
  promptDocumentBackups: [],
  loggingDebugEnabled: false,
  loggingDebugDurationHours: 72,
  loggingDebugExpiresAt: null,
  loggingDebugMaxBytes: 100 * 1024 * 1024,
} satisfies Settings)

// A fresh, independent copy of the defaults: callers change the settings
// object they are handed, and must never change the defaults through it.
export function createDefaultSettings(): Settings {
  return structuredClone(defaultSettings) as Settings
}

export const SETTINGS_UPDATED_EVENT = 'lumendesk:settings-updated'

export function emitSettingsUpdated(settings: Settings): void {
  if (typeof window === 'undefined') return
  window.dispatchEvent(new CustomEvent<Settings>(SETTINGS_UPDATED_EVENT, { detail: settings }))
}
