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
// settings, the account credentials from the protected storage (the account
// provider serves them from memory), then the interface, which renders
// whether or not the first steps succeeded. Earlier copies of the
// credentials are moved out of the key store before the settings load reads
// the settings rows and rewrites the mirror, and before the account
// credentials are read; what the settings load needs besides (paths, the
// providers' keys) is read during the move. The logging switches go to the
// local API server once the settings are loaded; nothing on screen depends
// on them, so the interface does not wait for the server's answer (at start
// the server is mostly not listening yet, and the refusal took 10 to 15 ms).
export async function startApplication(rootElement: HTMLElement): Promise<void> {
  const startedAt = Date.now()
  installGlobalErrorHooks()
  const moved = moveEarlierAccountCredentials()
  try {
    const settings = await initializeSettings(moved)
    void syncSettingsWithBackend(settings)
  } catch (error) {
    console.error('[App] Failed to initialize settings:', error)
  }
  await moved
  try {
    await loadAccountCredentials()
  } catch (error) {
    console.error('[App] Failed to load the account credentials:', error)
  }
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
