import type { ZoteroInstallResult } from '../api/mcp-client'

export interface ZoteroConfig {
  local: boolean
  command: string
  apiKey: string
  libraryId: string
  libraryType: 'user' | 'group'
  installed: boolean
  detectedCommandPath: string
  version: string
  recommendedInstallCommand: string
  installMethod: string
}

export const DEFAULT_ZOTERO_CONFIG: Readonly<ZoteroConfig> = Object.freeze({
  local: true,
  command: 'zotero-mcp',
  apiKey: '',
  libraryId: '',
  libraryType: 'user',
  installed: false,
  detectedCommandPath: '',
  version: '',
  recommendedInstallCommand: '',
  installMethod: 'manual',
})

const TEXT_MEMBERS = ['command', 'apiKey', 'libraryId', 'detectedCommandPath', 'version', 'recommendedInstallCommand', 'installMethod'] as const

// A loaded config with the defaults in place of its empty members; `local`
// and `installed` are taken as they come.
export function zoteroStateFrom(loaded: Partial<ZoteroConfig> | null | undefined): ZoteroConfig {
  const state: ZoteroConfig = { ...DEFAULT_ZOTERO_CONFIG }
  const source = loaded ?? {}
  for (const member of TEXT_MEMBERS) {
    const value = source[member]
    if (typeof value === 'string' && value !== '') state[member] = value
  }
  if (source.libraryType === 'user' || source.libraryType === 'group') state.libraryType = source.libraryType
  if (source.local !== undefined) state.local = Boolean(source.local)
  if (source.installed !== undefined) state.installed = Boolean(source.installed)
  return state
}

export interface ZoteroSaveBody {
  local: boolean
  command: string
  apiKey: string
  libraryId: string
  libraryType: 'user' | 'group'
}

// The body to save, or the reason to refuse it before any request.
export function zoteroSaveBody(state: ZoteroConfig): { body: ZoteroSaveBody } | { refused: 'webRequired' } {
  if (!state.local && (!state.apiKey.trim() || !state.libraryId.trim())) return { refused: 'webRequired' }
  return {
    body: {
      local: state.local,
      command: state.command.trim() || 'zotero-mcp',
      apiKey: state.apiKey.trim(),
      libraryId: state.libraryId.trim(),
      libraryType: state.libraryType,
    },
  }
}

export function applyZoteroInstall(state: ZoteroConfig, result: ZoteroInstallResult): ZoteroConfig {
  const next = { ...state, installed: Boolean(result.installed) }
  if (result.commandPath) {
    next.detectedCommandPath = result.commandPath
    next.command = result.commandPath
  }
  if (result.version) next.version = result.version
  if (result.recommendedInstallCommand) next.recommendedInstallCommand = result.recommendedInstallCommand
  if (result.installMethod) next.installMethod = result.installMethod
  return next
}
