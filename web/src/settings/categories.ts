import { Cpu, Database, FolderOpen, Info, Orbit, ScrollText, Server, Settings2, Sparkles, User, type LucideIcon } from 'lucide-react'

// The categories of the settings dialog, in the order of its left column.
export type SettingsCategory =
  | 'account'
  | 'general'
  | 'soul'
  | 'agents'
  | 'workplace'
  | 'model'
  | 'mcp'
  | 'skills'
  | 'data'
  | 'about'

export interface CategoryEntry {
  id: SettingsCategory
  icon: LucideIcon
  // Key below `settings` in the localisation tables.
  labelKey: SettingsCategory
}

export const SETTINGS_CATEGORIES: readonly CategoryEntry[] = [
  { id: 'account', icon: User, labelKey: 'account' },
  { id: 'general', icon: Settings2, labelKey: 'general' },
  { id: 'soul', icon: Orbit, labelKey: 'soul' },
  { id: 'agents', icon: ScrollText, labelKey: 'agents' },
  { id: 'workplace', icon: FolderOpen, labelKey: 'workplace' },
  { id: 'model', icon: Cpu, labelKey: 'model' },
  { id: 'mcp', icon: Server, labelKey: 'mcp' },
  { id: 'skills', icon: Sparkles, labelKey: 'skills' },
  { id: 'data', icon: Database, labelKey: 'data' },
  { id: 'about', icon: Info, labelKey: 'about' },
]

export const DEFAULT_SETTINGS_CATEGORY: SettingsCategory = 'account'

export interface DefaultPaths {
  workDir: string
  mcpConfigPath: string
  skillsPath: string
}
