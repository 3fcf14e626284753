import type { Settings } from '../services/settings/model'

// What the settings dialog hands to its pages. Pages never store settings
// themselves: they pass a whole new settings object to `onSettingsChange`.
export interface SettingsPageProps {
  settings: Settings
  onSettingsChange: (settings: Settings) => void
  onClose: () => void
}
