import { act, render, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { createDefaultSettings } from '../services/settings/model'
import { saveSettings } from '../services/settings/store'
import { ClientConfigProvider, useClientConfig } from '../services/client-config/ClientConfigProvider'
import { resetPage } from '../test/native'
import { LanguageProvider } from './LanguageProvider'
import { useAppName } from './useAppName'

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

function Probe() {
  const { config, loaded } = useClientConfig()
  const { appName, replaceAppName } = useAppName()
  return (
    <div>
      <span data-testid="loaded">{String(loaded)}</span>
      <span data-testid="en">{config.appName.en}</span>
      <span data-testid="logo">{config.logoPath}</span>
      <span data-testid="name">{appName}</span>
      <span data-testid="title">{replaceAppName('Welcome to Lumendesk')}</span>
    </div>
  )
}

function renderProbe() {
  return render(
    <ClientConfigProvider>
      <LanguageProvider>
        <Probe />
      </LanguageProvider>
    </ClientConfigProvider>,
  )
}

describe('provider', () => {
  beforeEach(() => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const settings = createDefaultSettings()
    settings.language = 'en-US'
    saveSettings(settings)
  })

  it('loads /client-config.json and follows the names of every settings save', async () => {
    const fetchMock = vi.fn<typeof fetch>().mockResolvedValue(
      new Response(JSON.stringify({ appName: { en: 'Configured' }, logoPath: '/brand.png' })),
    )
    vi.stubGlobal('fetch', fetchMock)
    renderProbe()
    await waitFor(() => expect(screen.getByTestId('loaded')).toHaveTextContent('true'))
    expect(fetchMock).toHaveBeenCalledWith('/client-config.json', { cache: 'no-store' })
    expect(screen.getByTestId('logo')).toHaveTextContent('/brand.png')
    // The settings' default English name overrides the configured one.
    expect(screen.getByTestId('en')).toHaveTextContent('Lumendesk')

    const settings = createDefaultSettings()
    settings.language = 'en-US'
    settings.appNameEn = '   '
    act(() => saveSettings(settings))
    expect(screen.getByTestId('en')).toHaveTextContent('Configured')

    act(() => saveSettings({ ...settings, appNameEn: 'Scholar Desk' }))
    expect(screen.getByTestId('name')).toHaveTextContent('Scholar Desk')
    expect(screen.getByTestId('title')).toHaveTextContent('Welcome to Scholar Desk')
  })

  it.each([
    ['an unsuccessful reply', () => Promise.resolve(new Response('', { status: 404 }))],
    ['a malformed file', () => Promise.resolve(new Response('{not json'))],
    ['a failed request', () => Promise.reject(new TypeError('Failed to fetch'))],
  ])('keeps the defaults after %s, with one warning', async (_case, reply) => {
    vi.stubGlobal('fetch', vi.fn(reply))
    renderProbe()
    await waitFor(() => expect(screen.getByTestId('loaded')).toHaveTextContent('true'))
    expect(screen.getByTestId('logo')).toHaveTextContent('/app-icon.png')
    expect(console.warn).toHaveBeenCalledTimes(1)
    expect(console.warn).toHaveBeenCalledWith('[ClientConfig] Failed to load /client-config.json, using defaults:', expect.anything())
  })

  it('fails outside its provider with a text naming both', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    expect(() => render(<Probe />)).toThrow('useClientConfig must be used within ClientConfigProvider')
  })
})
