// Records exchanged with the local API server about MCP servers.

export type BuiltinProvider = 'semanticScholar' | 'tavily' | 'webOfScience' | 'springerLink' | 'pubmed' | 'zotero'

export interface McpServerConfig {
  command?: string
  args?: string[]
  env?: Record<string, string>
  url?: string
  type?: string
  headers?: Record<string, string>
  description?: string
  toolNames?: string[]
  availability?: string
  configurable?: boolean
  configured?: boolean
  configProvider?: string
}

export interface McpConfigSource {
  name: string
  path: string
  exists: boolean
  servers: Record<string, McpServerConfig>
}

export interface McpServersDocument {
  mcpServers: Record<string, McpServerConfig>
}

export type McpServerType = 'stdio' | 'http' | 'sse' | 'builtin'

export interface McpServerItem {
  id: string
  name: string
  type: McpServerType
  enabled: boolean
  autoExecute: boolean
  source?: string
  command?: string
  args?: string[]
  env?: Record<string, string>
  url?: string
  headers?: Record<string, string>
  description?: string
  toolNames?: string[]
  availability?: string
  configurable?: boolean
  configured?: boolean
  configProvider?: string
}

export interface KeyValueRow {
  id: string
  key: string
  value: string
}
