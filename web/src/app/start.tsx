import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { RouterProvider } from 'react-router/dom'
import { removeStaleUploads } from '../storage/uploads'
import { loadAccountCredentials, moveEarlierAccountCredentials } from '../services/account-session/account-credentials'
import { installGlobalErrorHooks } from '../services/frontend-debug'
import { loadStartSettings, syncSettingsWithBackend } from '../services/settings/store'
import { AppProviders } from './AppProviders'
import { appRouter } from './router'

// Start-up, in order: error hooks first (so the steps below are reported),
// the settings, then the interface, which renders whether or not the
// settings loaded. Earlier copies of the credentials are moved out of the
// key store before the settings load reads the settings rows, and before
// the account credentials are read; what the settings load needs besides
// (paths, the providers' keys) is read during the move.
//
// The interface renders as soon as the settings are loaded and cached (its
// language and theme come from them). What the first render does not show
// runs beside it instead of before it, each a round trip through the
// desktop bridge while the page and the host are busy starting:
// - the start-up save of the settings (the default paths filled in);
// - the account credentials, read from the protected storage once the move
//   and the settings load (which moves remembered passwords out of the login
//   form's preferences) are done; the account provider waits for them
//   before it decides whether anyone is signed in;
// - the logging switches, sent to the local API server, whose answer
//   nothing on screen waits for (at start the server is mostly not
//   listening yet, and the refusal took 10 to 15 ms).
export async function startApplication(rootElement: HTMLElement): Promise<void> {
  const startedAt = Date.now()
  installGlobalErrorHooks()
  const moved = moveEarlierAccountCredentials()
  try {
    const { settings, saved } = await loadStartSettings(moved)
    void saved
      .then(() => syncSettingsWithBackend(settings))
      .catch((error: unknown) => console.error('[App] Failed to initialize settings:', error))
  } catch (error) {
    console.error('[App] Failed to initialize settings:', error)
  }
  void moved
    .then(loadAccountCredentials)
    .catch((error: unknown) => console.error('[App] Failed to load the account credentials:', error))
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
