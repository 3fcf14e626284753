// Asks the settings dialog, wherever it is mounted, to open at a category.
export const OPEN_SETTINGS_EVENT = 'lumendesk:open-settings'

export function requestSettingsDialog(initialCategory: string): void {
  window.dispatchEvent(new CustomEvent(OPEN_SETTINGS_EVENT, { detail: { initialCategory } }))
}
