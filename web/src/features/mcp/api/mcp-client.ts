import { callLocalServer, type LocalServerInit } from '../../../services/local-server'
import type { BuiltinProvider, McpConfigSource, McpServerConfig, McpServersDocument } from '../model/types'

// The local API server's MCP interface. Every reply is {success, data|error}.

interface Reply<T> {
  success?: boolean
  error?: string
  data?: T
  configs?: McpConfigSource[]
}

function request<T>(path: string, init: LocalServerInit | undefined, fallback: string): Promise<Reply<T>> {
  return callLocalServer<Reply<T>>(path, init ?? {}, fallback)
}

export async function fetchAllConfigs(): Promise<McpConfigSource[]> {
  const reply = await request<never>('/mcp/all-configs', undefined, 'Failed to load config')
  return Array.isArray(reply.configs) ? reply.configs : []
}

// The application's own file; null when it cannot be read.
export async function fetchAppConfig(): Promise<Record<string, McpServerConfig> | null> {
  try {
    const reply = await request<McpServersDocument>('/mcp/config', undefined, 'Failed to load config')
    const servers = reply.data?.mcpServers
    return servers && typeof servers === 'object' ? servers : null
  } catch {
    return null
  }
}

export async function postAppConfig(document: McpServersDocument): Promise<void> {
  await request('/mcp/config', { json: document }, 'Failed to save config')
}

export const BUILTIN_SERVICES: Record<BuiltinProvider, { pathId: string; name: string }> = {
  semanticScholar: { pathId: 'semantic-scholar', name: 'Semantic Scholar' },
  tavily: { pathId: 'tavily', name: 'Tavily' },
  webOfScience: { pathId: 'web-of-science', name: 'Web of Science' },
  springerLink: { pathId: 'springer-link', name: 'Springer Link' },
  pubmed: { pathId: 'pubmed', name: 'PubMed' },
  zotero: { pathId: 'zotero', name: 'Zotero' },
}

export async function getBuiltinConfig<T>(provider: BuiltinProvider): Promise<T> {
  const service = BUILTIN_SERVICES[provider]
  const reply = await request<T>(`/mcp/builtin-config/${service.pathId}`, undefined, `Failed to load ${service.name} config`)
  return reply.data as T
}

export async function saveBuiltinConfig(provider: BuiltinProvider, body: object): Promise<void> {
  const service = BUILTIN_SERVICES[provider]
  await request(
    `/mcp/builtin-config/${service.pathId}`,
    { json: body },
    `Failed to save ${service.name} config`,
  )
}

export interface ZoteroInstallResult {
  installed?: boolean
  commandPath?: string
  version?: string
  recommendedInstallCommand?: string
  installMethod?: string
}

export async function installZotero(): Promise<ZoteroInstallResult> {
  const reply = await request<ZoteroInstallResult>(
    '/mcp/builtin-config/zotero/install',
    { method: 'POST' },
    'Failed to install Zotero MCP',
  )
  return reply.data ?? {}
}
