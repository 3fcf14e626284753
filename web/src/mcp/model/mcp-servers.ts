import type { KeyValueRow, McpConfigSource, McpServerConfig, McpServerItem, McpServerType } from './types'

// Servers of the application's file that the page neither lists nor edits;
// the save carries them over from the file unchanged.
export const PRESERVED_APP_SERVERS: readonly string[] = ['lumendesk_zotero']

function remoteType(config: McpServerConfig): McpServerType {
  if (config.url == null) return 'stdio'
  return config.type === 'sse' ? 'sse' : config.type === 'http' || !config.type ? 'http' : (config.type as McpServerType)
}

// The listed servers of every source, in the sources' order.
export function serversFromSources(configs: readonly McpConfigSource[]): McpServerItem[] {
  const items: McpServerItem[] = []
  for (const source of configs) {
    if (!source.exists) continue
    for (const [name, config] of Object.entries(source.servers ?? {})) {
      if (source.name === 'builtin' && name === 'sandbox') continue
      if (source.name === 'app' && PRESERVED_APP_SERVERS.includes(name)) continue
      if (config.type === 'builtin') {
        items.push({
          id: `${source.name}-${name}`,
          name,
          type: 'builtin',
          enabled: true,
          autoExecute: true,
          source: 'builtin',
          description: config.description,
          toolNames: config.toolNames,
          availability: config.availability,
          configurable: config.configurable,
          configured: config.configured,
          configProvider: config.configProvider,
        })
        continue
      }
      const type = remoteType(config)
      const item: McpServerItem = { id: `${source.name}-${name}`, name, type, enabled: true, autoExecute: true, source: source.name }
      if (type === 'stdio') Object.assign(item, { command: config.command, args: config.args, env: config.env })
      else Object.assign(item, { url: config.url, headers: config.headers })
      items.push(item)
    }
  }
  return items
}

// Servers with something to start come first; the order within both groups stays.
export function filterServers(servers: readonly McpServerItem[], searchQuery: string): McpServerItem[] {
  const query = searchQuery.toLowerCase()
  const matching = servers.filter((server) => server.name.toLowerCase().includes(query))
  const startable = (server: McpServerItem) => (server.type === 'stdio' ? Boolean(server.command) : Boolean(server.url))
  return [...matching.filter(startable), ...matching.filter((server) => !startable(server))]
}

const hasEntries = (record: Record<string, string> | undefined): record is Record<string, string> =>
  Boolean(record && Object.keys(record).length > 0)

export function serverEntry(server: McpServerItem): McpServerConfig {
  if (server.type === 'http' || server.type === 'sse') {
    const entry: McpServerConfig = { url: server.url ?? '' }
    if (server.type === 'sse') entry.type = 'sse'
    if (hasEntries(server.headers)) entry.headers = server.headers
    return entry
  }
  const entry: McpServerConfig = { command: server.command ?? '' }
  if (server.args && server.args.length > 0) entry.args = server.args
  if (hasEntries(server.env)) entry.env = server.env
  return entry
}

// The new content of the application's file: the preserved entries of the
// file as it is, then every listed "app" server.
export function buildSaveDocument(
  servers: readonly McpServerItem[],
  currentFileServers: Record<string, McpServerConfig> | null | undefined,
): { mcpServers: Record<string, McpServerConfig> } {
  const mcpServers: Record<string, McpServerConfig> = {}
  for (const name of PRESERVED_APP_SERVERS) {
    if (currentFileServers && Object.hasOwn(currentFileServers, name)) mcpServers[name] = currentFileServers[name]
  }
  for (const server of servers) {
    if (server.source === 'app') mcpServers[server.name] = serverEntry(server)
  }
  return { mcpServers }
}

export function toKeyValueRows(record: Record<string, string> | undefined, now: number = Date.now()): KeyValueRow[] {
  return Object.entries(record ?? {}).map(([key, value], index) => ({ id: `kv-${now}-${index}`, key, value }))
}

export function fromKeyValueRows(rows: readonly KeyValueRow[]): Record<string, string> {
  const record: Record<string, string> = {}
  for (const row of rows) {
    if (row.key.trim() === '') continue
    record[row.key] = row.value
  }
  return record
}

// The servers of an imported text merged into the list: a name already
// listed as an "app" server is replaced in place, others are appended.
// Null when the text is no JSON object.
export function mergeImportedJson(servers: readonly McpServerItem[], text: string): McpServerItem[] | null {
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch (error) {
    console.error('[MCP] Failed to parse JSON:', error)
    return null
  }
  const candidate =
    parsed && typeof parsed === 'object' && !Array.isArray(parsed) && 'mcpServers' in parsed
      ? (parsed as { mcpServers: unknown }).mcpServers
      : parsed
  if (!candidate || typeof candidate !== 'object' || Array.isArray(candidate)) {
    console.error('[MCP] Invalid JSON format')
    return null
  }
  const next = [...servers]
  for (const [name, raw] of Object.entries(candidate as Record<string, unknown>)) {
    const entry = (raw && typeof raw === 'object' ? raw : {}) as McpServerConfig
    const item: McpServerItem = {
      id: `app-${name}`,
      name,
      type: remoteType(entry),
      enabled: true,
      autoExecute: true,
      command: entry.command,
      args: entry.args,
      env: entry.env,
      url: entry.url,
      headers: entry.headers,
      source: 'app',
    }
    const position = next.findIndex((server) => server.source === 'app' && server.name === name)
    if (position >= 0) next[position] = item
    else next.push(item)
  }
  return next
}
