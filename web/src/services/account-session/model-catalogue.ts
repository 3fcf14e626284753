import { getSettings } from '../settings/store'
import { getBootstrapCache } from './account-credentials'
import type { BootstrapModel, BootstrapModels, ModelGroup, ModelKeyEntry } from './types'

// The account's model catalogue, derived from the cached bootstrap only
// (never from the network).

const CLAUDE_BASE_URL_KEYS = [
  'claude_code_base_url',
  'anthropic_base_url',
  'claude_base_url',
  'cc_base_url',
  'claudeCodeBaseUrl',
  'anthropicBaseUrl',
  'claudeBaseUrl',
  'ccBaseUrl',
  'base_url',
  'baseUrl',
  'api_url',
  'apiUrl',
] as const

const CLAUDE_PATH_SUFFIXES = [/\/v1\/messages\/count_tokens$/i, /\/v1\/messages$/i, /\/messages$/i]

export function getBootstrapModels(): BootstrapModels | null {
  return getBootstrapCache()?.data.models ?? null
}

function listOrEmpty<T>(value: T[] | undefined): T[] {
  return Array.isArray(value) ? value : []
}

export function getTextModels(): BootstrapModel[] {
  return listOrEmpty(getBootstrapModels()?.groups?.text)
}

export function getImageModels(): BootstrapModel[] {
  return listOrEmpty(getBootstrapModels()?.groups?.image)
}

export function getModelTokens(): ModelKeyEntry[] {
  return listOrEmpty(getBootstrapModels()?.tokens)
}

export function getModelsBaseUrl(): string {
  const models = getBootstrapModels()
  return models?.base_url || models?.vendor?.base_url || ''
}

export function normalizeClaudeBaseUrl(url: string): string {
  let result = url.trim().replace(/\/+$/, '')
  for (const suffix of CLAUDE_PATH_SUFFIXES) result = result.replace(suffix, '')
  return result
}

function apiConfigOf(models: BootstrapModels | null): Record<string, unknown> | null {
  const config = models?.vendor?.api_config
  let value: unknown = config
  if (typeof config === 'string') {
    try {
      value = JSON.parse(config)
    } catch {
      return null
    }
  }
  return value && typeof value === 'object' && !Array.isArray(value) ? (value as Record<string, unknown>) : null
}

export function getClaudeBaseUrl(): string {
  const models = getBootstrapModels()
  const config = apiConfigOf(models)
  for (const key of CLAUDE_BASE_URL_KEYS) {
    const value = config?.[key]
    if (typeof value === 'string' && value.trim()) return normalizeClaudeBaseUrl(value)
  }
  const fallback = models?.base_url || models?.vendor?.base_url || ''
  return fallback ? normalizeClaudeBaseUrl(fallback) : ''
}

function byExpiry(entries: ModelKeyEntry[]): ModelKeyEntry[] {
  const expiry = (entry: ModelKeyEntry) => (typeof entry.expire_time === 'number' ? entry.expire_time : Number.POSITIVE_INFINITY)
  return [...entries].sort((a, b) => expiry(a) - expiry(b))
}

// The key that expires first among those that serve the model; else the
// first key of all; else the plain key list.
export function chooseModelApiKey(modelCode?: string | null, group: ModelGroup = 'text'): string | null {
  const ordered = byExpiry(getModelTokens())
  if (modelCode) {
    const serving = ordered.find((entry) => listOrEmpty(entry.groups?.[group]).some((item) => item?.model_code === modelCode))
    if (serving?.api_key) return serving.api_key
  }
  if (ordered[0]?.api_key) return ordered[0].api_key
  return listOrEmpty(getBootstrapModels()?.api_keys)[0] ?? null
}

export function isClaudeModel(model: Pick<BootstrapModel, 'model_code' | 'model_name'>): boolean {
  return `${model.model_code ?? ''} ${model.model_name ?? ''}`.toLowerCase().includes('claude')
}

export function pickModel(list: BootstrapModel[], code?: string | null, preferNonClaude = false): BootstrapModel | null {
  if (list.length === 0) return null
  const named = code ? list.find((model) => model.model_code === code) : undefined
  if (named) return named
  if (preferNonClaude) {
    const other = list.find((model) => !isClaudeModel(model))
    if (other) return other
  }
  return list[0]
}

export function getDefaultTextModel(): BootstrapModel | null {
  return pickModel(getTextModels(), getSettings().genTextModel, true)
}

export function getClaudeTextModel(): BootstrapModel | null {
  return getTextModels().find(isClaudeModel) ?? null
}

export function getDefaultImageModel(): BootstrapModel | null {
  return pickModel(getImageModels(), getSettings().genImageModel)
}
