import {
  chooseModelApiKey,
  getBootstrapModels,
  getClaudeBaseUrl,
  getClaudeTextModel,
  getDefaultImageModel,
  getDefaultTextModel,
  getModelsBaseUrl,
  getTextModels,
} from '../../../services/account-session/model-catalogue'
import { AGENT_SERVER_URL } from '../../../services/app-constants'
import { getSettings } from '../../../services/settings/store'
import type {
  AgentError,
  GenImageConfig,
  GenTextConfig,
  McpConfig,
  ModelConfig,
  ModelSelection,
  SandboxConfig,
  SkillsConfig,
} from './types'

// The members every agent request carries, built when the request is made
// from the settings and the cached account bootstrap. Nothing here throws;
// log lines say whether a key is present, never the key.

function guarded<T>(name: string, fallback: T, body: () => T): T {
  try {
    return body()
  } catch (error) {
    console.error(`[config] ${name} error:`, error)
    return fallback
  }
}

export function getCurrentAppName(): string {
  return guarded('getCurrentAppName', 'Lumendesk', () => {
    const settings = getSettings()
    if (settings.language === 'en-US') return settings.appNameEn?.trim() || 'Lumendesk'
    return settings.appNameZh?.trim() || '知微研读'
  })
}

export function getConversationAccessError(): AgentError | null {
  return guarded('getConversationAccessError', null, () => {
    if (getTextModels().length > 0) return null
    return { code: 'CONFIG_MODEL_NOT_CONFIGURED', category: 'configuration', retryable: false, userMessageKey: 'modelNotConfigured' }
  })
}

export function getModelConfig(): ModelConfig | null {
  return guarded('getModelConfig', null, () => {
    const model = getClaudeTextModel()
    const apiKey = model ? chooseModelApiKey(model.model_code, 'text') : null
    const baseUrl = getClaudeBaseUrl()
    if (!model?.model_code || !apiKey || !baseUrl) {
      console.warn('[config] No authorized Claude-compatible remote model or Claude Code endpoint available for agent runtime')
      return null
    }
    return { apiKey, baseUrl, model: model.model_code }
  })
}

export function getSandboxConfig(): SandboxConfig | null {
  return guarded('getSandboxConfig', null, () => {
    const settings = getSettings()
    if (settings.sandboxEnabled === false) {
      console.warn('[config] Sandbox disabled')
      return null
    }
    return { enabled: true, provider: settings.defaultSandboxProvider, apiEndpoint: AGENT_SERVER_URL }
  })
}

export function getSkillsConfig(): SkillsConfig | null {
  return guarded('getSkillsConfig', null, () => {
    const settings = getSettings()
    if (settings.skillsEnabled === false) {
      console.log('[config] Skills disabled globally')
      return null
    }
    return {
      enabled: true,
      userDirEnabled: settings.skillsUserDirEnabled !== false,
      appDirEnabled: settings.skillsAppDirEnabled !== false,
      ...(settings.skillsPath ? { skillsPath: settings.skillsPath } : {}),
    }
  })
}

export function getMcpConfig(): McpConfig | null {
  return guarded('getMcpConfig', null, () => {
    const settings = getSettings()
    if (settings.mcpEnabled === false) {
      console.log('[config] MCP disabled globally')
      return null
    }
    return {
      enabled: true,
      userDirEnabled: settings.mcpUserDirEnabled !== false,
      appDirEnabled: settings.mcpAppDirEnabled !== false,
      ...(settings.mcpConfigPath ? { mcpConfigPath: settings.mcpConfigPath } : {}),
    }
  })
}

function vendorCode(): string {
  return getBootstrapModels()?.vendor?.vendor_code || 'remote'
}

export function resolveGenTextConfig(selection?: ModelSelection | null): GenTextConfig | null {
  return guarded('resolveGenTextConfig', null, () => {
    // Without a selection: the default text model, by the same rule that
    // the model settings show as the current default.
    const model = selection?.model?.trim() || getDefaultTextModel()?.model_code?.trim() || ''
    if (!model) {
      console.log('[config] No gen-text model selected')
      return null
    }
    if (!getTextModels().some((entry) => entry.model_code === model)) {
      console.warn('[config] Gen-text model is not authorized for current user', { model })
      return null
    }
    const baseUrl = getModelsBaseUrl().trim()
    const apiKey = (chooseModelApiKey(model, 'text') ?? '').trim()
    if (!baseUrl || !apiKey) {
      console.warn('[config] Gen-text config is incomplete for current user', { model, hasBaseUrl: Boolean(baseUrl), hasApiKey: Boolean(apiKey) })
      return null
    }
    const provider = vendorCode()
    console.log('[config] Gen-text config resolved', { provider, model, baseUrl, hasApiKey: true })
    return { provider, model, apiKey, baseUrl }
  })
}

export function getGenImageConfig(): GenImageConfig | null {
  return guarded('getGenImageConfig', null, () => {
    const model = getDefaultImageModel()
    const baseUrl = getModelsBaseUrl()
    const apiKey = model ? (chooseModelApiKey(model.model_code, 'image') ?? '').trim() : ''
    if (!baseUrl || !model || !apiKey) {
      console.log('[config] No gen-image provider configured')
      return null
    }
    return { provider: vendorCode(), model: model.model_code, apiKey, baseUrl }
  })
}
