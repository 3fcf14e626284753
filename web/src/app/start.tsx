import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { RouterProvider } from 'react-router/dom'
import { removeStaleUploads } from '../storage/uploads'
import { loadAccountCredentials, moveEarlierAccountCredentials } from '../services/account-session/account-credentials'
import { installGlobalErrorHooks } from '../services/frontend-debug'
import { initializeSettings, syncSettingsWithBackend } from '../services/settings/store'
import { AppProviders } from './AppProviders'
import { appRouter } from './router'

// Start-up, in order: error hooks first (so the steps below are reported),
// settings, the logging switches to the local API server, the account
// credentials from the protected storage (the account provider serves them
// from memory), then the interface, which renders whether or not the first
// steps succeeded. Earlier copies of the credentials are moved out of the
// key store before the settings load reads the settings rows and rewrites
// the mirror, and before the account credentials are read; what the settings
// load needs besides (paths, the providers' keys) is read during the move,
// and the logging switches travel while the credentials load.
export async function startApplication(rootElement: HTMLElement): Promise<void> {
  const startedAt = Date.now()
  installGlobalErrorHooks()
  const moved = moveEarlierAccountCredentials()
  let synced: Promise<void> = Promise.resolve()
  try {
    const settings = await initializeSettings(moved)
    synced = syncSettingsWithBackend(settings)
  } catch (error) {
    console.error('[App] Failed to initialize settings:', error)
  }
  await moved
  try {
    await loadAccountCredentials()
  } catch (error) {
    console.error('[App] Failed to load the account credentials:', error)
  }
  await synced
  createRoot(rootElement).render(
    <StrictMode>
      <AppProviders>
        <RouterProvider router={appRouter} />
      </AppProviders>
    </StrictMode>,
  )
  // Uploads of earlier runs that no stored task refers to any more.
  void removeStaleUploads(startedAt)
}
