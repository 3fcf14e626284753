import { invokeNative } from '../../../../lib/native/bridge'
import { AGENT_SERVER_URL } from '../../../../services/app-constants'
import { platformFetch } from '../../../../services/platform-fetch'

export interface SlashItem {
  id: string
  name: string
  type: 'skill' | 'mcp'
  description: string
  keywords: string[]
}

export const SLASH_MENU_LIMIT = 12

interface InstalledSkillEntry {
  code?: string
  name?: string
  description?: string
  status?: string
  tags?: unknown
}

interface McpSource {
  name?: string
  exists?: boolean
  servers?: Record<string, { description?: unknown; toolNames?: unknown } | null>
}

const texts = (values: unknown[]): string[] =>
  values.filter((value): value is string => typeof value === 'string' && value !== '').map((value) => value.toLowerCase())

export function skillSlashItems(skills: readonly InstalledSkillEntry[]): SlashItem[] {
  return skills
    .filter((skill) => skill.status !== 'missing' && typeof skill.code === 'string' && skill.code)
    .map((skill) => ({
      id: `skill:${skill.code}`,
      name: skill.code!,
      type: 'skill' as const,
      description: skill.description || skill.name || '',
      keywords: texts([skill.code, skill.name, skill.description, ...(Array.isArray(skill.tags) ? skill.tags : [])]),
    }))
}

export function mcpSlashItems(reply: unknown): SlashItem[] {
  const body = reply as { success?: unknown; configs?: unknown } | null
  if (!body?.success || !Array.isArray(body.configs)) return []
  const items: SlashItem[] = []
  for (const config of body.configs as McpSource[]) {
    if (config?.exists !== true || !config.servers || typeof config.servers !== 'object') continue
    for (const [name, server] of Object.entries(config.servers)) {
      if (name === 'sandbox' || (config.name === 'app' && name === 'lumendesk_zotero')) continue
      const toolNames = Array.isArray(server?.toolNames) ? server.toolNames.filter((tool): tool is string => typeof tool === 'string') : []
      const ownDescription = typeof server?.description === 'string' ? server.description : ''
      const description = ownDescription || (toolNames.length ? `tools: ${toolNames.join(', ')}` : '')
      items.push({ id: `mcp:${name}`, name, type: 'mcp', description, keywords: texts([name, ownDescription, ...toolNames]) })
    }
  }
  return items
}

export function sortSlashItems(items: SlashItem[]): SlashItem[] {
  return [...items].sort((a, b) => a.name.localeCompare(b.name))
}

export async function loadSlashItems(): Promise<SlashItem[]> {
  const [skills, mcp] = await Promise.all([
    invokeNative<InstalledSkillEntry[]>('list_installed_skills').then(
      (list) => (Array.isArray(list) ? list : []),
      (error: unknown) => {
        console.warn('[ChatInput] Failed to load installed skills:', error)
        return []
      },
    ),
    platformFetch(`${AGENT_SERVER_URL}/mcp/all-configs`)
      .then((response) => response.json() as Promise<unknown>)
      .catch((error: unknown) => {
        console.warn('[ChatInput] Failed to load MCP configs:', error)
        return null
      }),
  ])
  return sortSlashItems([...skillSlashItems(skills), ...mcpSlashItems(mcp)])
}

// The query of an open slash menu: the text ends with "/" and a run without
// white space or "/", the "/" at the start or after white space.
export function slashQueryOf(text: string): { query: string; start: number } | null {
  const match = /(^|\s)\/([^\s/]*)$/.exec(text)
  if (!match) return null
  return { query: match[2], start: match.index + match[1].length }
}

export function matchSlashItems(items: readonly SlashItem[], query: string): SlashItem[] {
  const needle = query.trim().toLowerCase()
  if (!needle) return items.slice(0, SLASH_MENU_LIMIT)
  return items
    .filter((item) => item.name.toLowerCase().includes(needle) || item.keywords.some((keyword) => keyword.toLowerCase().includes(needle)))
    .slice(0, SLASH_MENU_LIMIT)
}

// Picking an entry: the "/" and its query become "/name ".
export function applySlashPick(text: string, item: SlashItem): string {
  const open = slashQueryOf(text)
  if (!open) return text
  return `${text.slice(0, open.start)}/${item.name} `
}

export function removeSlashQuery(text: string): string {
  const open = slashQueryOf(text)
  return open ? text.slice(0, open.start) : text
}

function instructionLine(item: SlashItem): string {
  return item.type === 'skill'
    ? `请优先使用 Skill \`${item.name}\` 处理以下请求。`
    : `请优先使用 MCP 工具 \`${item.name}\` 处理以下请求。`
}

// Turns each "/name" of a slash item into an instruction line before the
// text.
export function rewriteSlashCommands(text: string, items: readonly SlashItem[]): string {
  const found: SlashItem[] = []
  const remaining = text.replace(/(^|\s)\/([^\s/]+)(?=\s|$)/g, (whole, before: string, name: string) => {
    const named = items.filter((item) => item.name === name)
    if (!named.length) return whole
    for (const item of named) {
      if (!found.some((seen) => seen.type === item.type && seen.name === item.name)) found.push(item)
    }
    return before
  })
  if (!found.length) return text.trim()
  const lines = found.map(instructionLine).join('\n')
  return `${lines}\n\n${remaining.replace(/\s+/g, ' ').trim()}`.trim()
}
