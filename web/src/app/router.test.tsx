import { render, screen } from '@testing-library/react'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { saveRemoteSession } from '../services/account-session/account-credentials'
import { sessionFromTokens } from '../features/account/api/client'
import { createDefaultSettings } from '../services/settings/model'
import { saveSettings } from '../services/settings/store'
import { FakeLocalApi, fakeFetch } from '../test/fake-local-api'
import { resetPage } from '../test/native'
import { AppProviders } from './AppProviders'
import { ErrorPage } from './ErrorPage'
// Loaded up front, so the lazily loaded page arrives within the waits below.
import '../pages/TaskDetailPage'
import { appRoutes } from './router'

function renderAt(path: string, routes = appRoutes) {
  const router = createMemoryRouter(routes, { initialEntries: [path] })
  return render(
    <AppProviders>
      <RouterProvider router={router} />
    </AppProviders>,
  )
}

beforeEach(() => {
  // A local API server that reports Claude Code, and a signed-in account.
  const api = new FakeLocalApi()
  vi.stubGlobal('fetch', fakeFetch(api))
  void saveRemoteSession(sessionFromTokens(api.issueTokens('reader')))
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  saveSettings({ ...createDefaultSettings(), language: 'en-US' })
})

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

describe('routes', () => {
  it('lists the seven pages in order, each with the error page', () => {
    expect(appRoutes.map((route) => route.path)).toEqual(['/', '/data-engine', '/task', '/library', '/skills', '/knowledge', '/setup'])
    expect(appRoutes.every((route) => route.errorElement)).toBe(true)
  })

  it('shows the error page with 404 for a path no route matches', async () => {
    renderAt('/no/such/page')
    expect(await screen.findByRole('heading', { name: 'Application Error' })).toBeInTheDocument()
    expect(screen.getByText('The app hit an unexpected error. Please go back to Home and retry.')).toBeInTheDocument()
    expect(screen.getByText('404 Not Found')).toBeInTheDocument()
    expect(screen.getByRole('link', { name: 'Back to Home' })).toHaveAttribute('href', '/')
  })

  it('shows a page that throws as its message, with the providers still in place', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const Broken = () => {
      throw new Error('render failed')
    }
    renderAt('/', [{ path: '/', element: <Broken />, errorElement: <ErrorPage /> }])
    expect(await screen.findByText('render failed')).toBeInTheDocument()
  })

  it('opens the set-up page directly, with the product name in its title', async () => {
    saveSettings({ ...createDefaultSettings(), language: 'en-US', appNameEn: 'Scholar' })
    renderAt('/setup')
    expect(await screen.findByRole('heading', { name: 'Welcome to Scholar' })).toBeInTheDocument()
  })

  it('renders the guarded pages', async () => {
    renderAt('/task?taskId=42')
    expect(await screen.findByRole('button', { name: 'Task 42' }, { timeout: 8000 })).toBeInTheDocument()
  })
})
