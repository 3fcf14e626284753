import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { RouterProvider } from 'react-router/dom'
import { installGlobalErrorHooks } from '../services/frontend-debug'
import { initializeSettings, syncSettingsWithBackend } from '../services/settings/store'
import { AppProviders } from './AppProviders'
import { appRouter } from './router'

// Start-up, in order: error hooks first (so the steps below are reported),
// settings, the logging switches to the local API server, then the
// interface, which renders whether or not the first steps succeeded.
export async function startApplication(rootElement: HTMLElement): Promise<void> {
  installGlobalErrorHooks()
  try {
    const settings = await initializeSettings()
    await syncSettingsWithBackend(settings)
  } catch (error) {
    console.error('[App] Failed to initialize settings:', error)
  }
  createRoot(rootElement).render(
    <StrictMode>
      <AppProviders>
        <RouterProvider router={appRouter} />
      </AppProviders>
    </StrictMode>,
  )
}
