import { McpSettingsPanel } from '../features/mcp/components/McpSettings'
import { InstalledSkillsSettingsPanel } from '../features/skills/components/InstalledSkillsSettings'
import { AboutSettings } from './about/AboutSettings'
import { AccountSettings } from './account/AccountSettings'
import { ModelSettings } from './account/ModelSettings'
import type { DefaultPaths, SettingsCategory } from './categories'
import { DataSettings } from './data/DataSettings'
import { GeneralSettings } from './general/GeneralSettings'
import type { SettingsPageProps } from './page-props'
import { AgentsSettings, SoulSettings } from './prompt-documents/PromptDocumentSettings'
import { WorkplaceSettings } from './workplace/WorkplaceSettings'

// The page of one category. `data` and `about` take nothing from the dialog.
export function CategoryPage({
  category,
  defaultPaths,
  ...page
}: SettingsPageProps & { category: SettingsCategory; defaultPaths: DefaultPaths }) {
  switch (category) {
    case 'account':
      return <AccountSettings />
    case 'general':
      return <GeneralSettings {...page} />
    case 'soul':
      return <SoulSettings key="soul" {...page} />
    case 'agents':
      return <AgentsSettings key="agents" {...page} />
    case 'workplace':
      return <WorkplaceSettings {...page} defaultPaths={defaultPaths} />
    case 'model':
      return <ModelSettings {...page} />
    case 'mcp':
      return <McpSettingsPanel settings={page.settings} onSettingsChange={page.onSettingsChange} />
    case 'skills':
      return <InstalledSkillsSettingsPanel {...page} />
    case 'data':
      return <DataSettings />
    case 'about':
      return <AboutSettings />
  }
}
