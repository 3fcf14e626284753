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
    for (const [name, stored] of Object.entries(source.servers ?? {})) {
      if (source.name === 'builtin' && name === 'sandbox') continue
      const config = source.name === 'builtin' ? stored : tidyEntry(stored)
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

const isPlainObject = (value: unknown): value is Record<string, unknown> =>
  value !== null && typeof value === 'object' && !Array.isArray(value)

const isTextMap = (value: unknown): value is Record<string, string> =>
  isPlainObject(value) && Object.values(value).every((member) => typeof member === 'string')

// Why an entry cannot be used as a server, or null when it can. An entry is
// remote when it has a `url`, else it is started by its `command`.
export type EntryProblem = 'notObject' | 'url' | 'type' | 'headers' | 'command' | 'args' | 'env'

export function entryProblem(raw: unknown): EntryProblem | null {
  if (!isPlainObject(raw)) return 'notObject'
  if ('url' in raw) {
    if (typeof raw.url !== 'string' || raw.url.trim() === '') return 'url'
    if (raw.type !== undefined && raw.type !== 'http' && raw.type !== 'sse') return 'type'
    if (raw.headers !== undefined && !isTextMap(raw.headers)) return 'headers'
    return null
  }
  if (typeof raw.command !== 'string' || raw.command.trim() === '') return 'command'
  if (raw.args !== undefined && !(Array.isArray(raw.args) && raw.args.every((arg) => typeof arg === 'string'))) return 'args'
  if (raw.env !== undefined && !isTextMap(raw.env)) return 'env'
  return null
}

// A stored entry as the page can show and edit it: members of the wrong
// shape are left out, so a hand-edited file never breaks a dialog.
export function tidyEntry(raw: unknown): McpServerConfig {
  if (!isPlainObject(raw)) return {}
  const entry = { ...raw } as McpServerConfig & Record<string, unknown>
  for (const key of ['command', 'url', 'type'] as const) if (typeof entry[key] !== 'string') delete entry[key]
  if (!(Array.isArray(entry.args) && entry.args.every((arg) => typeof arg === 'string'))) delete entry.args
  if (!isTextMap(entry.env)) delete entry.env
  if (!isTextMap(entry.headers)) delete entry.headers
  return entry
}

export interface ImportOutcome {
  // The new list, or null when nothing was taken.
  servers: McpServerItem[] | null
  // Null when the text is no JSON object (or no `mcpServers` object).
  taken: string[] | null
  refused: { name: string; problem: EntryProblem }[]
}

// The servers of an imported text merged into the list: a name already
// listed as an "app" server is replaced in place, others are appended.
// Entries that cannot be used are refused one by one; the others are taken.
export function importServers(servers: readonly McpServerItem[], text: string): ImportOutcome {
  let parsed: unknown
  try {
    parsed = JSON.parse(text)
  } catch (error) {
    console.error('[MCP] Failed to parse JSON:', error)
    return { servers: null, taken: null, refused: [] }
  }
  const candidate = isPlainObject(parsed) && 'mcpServers' in parsed ? parsed.mcpServers : parsed
  if (!isPlainObject(candidate)) {
    console.error('[MCP] Invalid JSON format')
    return { servers: null, taken: null, refused: [] }
  }
  const next = [...servers]
  const taken: string[] = []
  const refused: ImportOutcome['refused'] = []
  for (const [name, raw] of Object.entries(candidate)) {
    const problem = name.trim() === '' ? 'notObject' : entryProblem(raw)
    if (problem) {
      console.error(`[MCP] Refused imported server ${JSON.stringify(name)}: ${problem}`)
      refused.push({ name, problem })
      continue
    }
    const entry = raw as McpServerConfig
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
    taken.push(name)
  }
  return { servers: taken.length > 0 ? next : null, taken, refused }
}

// The merged list, or null when the text is no JSON object.
export function mergeImportedJson(servers: readonly McpServerItem[], text: string): McpServerItem[] | null {
  const outcome = importServers(servers, text)
  return outcome.taken === null ? null : (outcome.servers ?? [...servers])
}
