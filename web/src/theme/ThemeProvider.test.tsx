import { act, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import type { FakeBridge } from '../test/fake-bridge'
import type { BackgroundStyleId, ThemeMode } from '../services/settings/model'
import { initializeSettings } from '../services/settings/store'
import { installFakeBridge, resetPage, settingsRows, simulateReload } from '../test/native'
import { ThemeProvider, useTheme } from './ThemeProvider'

// A controllable "(prefers-color-scheme: dark)" query.
function fakeColorScheme(initiallyDark: boolean) {
  let dark = initiallyDark
  const listeners = new Set<(event: MediaQueryListEvent) => void>()
  const query = {
    get matches() {
      return dark
    },
    addEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.add(listener),
    removeEventListener: (_: string, listener: (event: MediaQueryListEvent) => void) => listeners.delete(listener),
  }
  vi.stubGlobal('matchMedia', () => query)
  return {
    listeners,
    set(next: boolean) {
      dark = next
      for (const listener of [...listeners]) listener({ matches: next } as MediaQueryListEvent)
    },
  }
}

function Controls() {
  const theme = useTheme()
  return (
    <div>
      <span data-testid="resolved">{theme.resolvedTheme}</span>
      {(['light', 'dark', 'system'] as ThemeMode[]).map((mode) => (
        <button key={mode} onClick={() => theme.setTheme(mode)}>{`mode-${mode}`}</button>
      ))}
      {(['default', 'warm', 'cool'] as BackgroundStyleId[]).map((style) => (
        <button key={style} onClick={() => theme.setBackgroundStyle(style)}>{`bg-${style}`}</button>
      ))}
      <button onClick={() => theme.setAccentColor('blue')}>accent-blue</button>
    </div>
  )
}

const root = () => document.documentElement
const click = (name: string) => act(() => screen.getByText(name).click())

let fake: FakeBridge

beforeEach(async () => {
  vi.spyOn(console, 'info').mockImplementation(() => undefined)
  vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  fake = await installFakeBridge()
})

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

describe('theme provider', () => {
  it('applies the stored mode, accent and background before the first paint', async () => {
    fakeColorScheme(false)
    const settings = await initializeSettings()
    Object.assign(settings, { theme: 'dark', accentColor: 'green', backgroundStyle: 'cool' })
    render(
      <ThemeProvider>
        <Controls />
      </ThemeProvider>,
    )
    expect(root().classList.contains('dark')).toBe(true)
    expect(root().classList.contains('bg-cool')).toBe(true)
    for (const property of ['--primary', '--ring', '--sidebar-primary', '--sidebar-ring']) {
      expect(root().style.getPropertyValue(property)).toBe('oklch(0.6489 0.1397 149.214)')
    }
  })

  it('follows the system scheme in system mode only, without a reload', async () => {
    const scheme = fakeColorScheme(false)
    await initializeSettings()
    render(
      <ThemeProvider>
        <Controls />
      </ThemeProvider>,
    )
    expect(screen.getByTestId('resolved')).toHaveTextContent('light')
    act(() => scheme.set(true))
    expect(root().classList.contains('dark')).toBe(true)
    expect(root().style.getPropertyValue('--primary')).toBe('oklch(0.7214 0.1337 49.9802)')

    click('mode-light')
    expect(scheme.listeners.size).toBe(0)
    act(() => scheme.set(false))
    expect(root().classList.contains('dark')).toBe(false)
  })

  it('leaves no tint after warm then default, and an unknown accent leaves the sheet colours', async () => {
    fakeColorScheme(false)
    const settings = await initializeSettings()
    settings.accentColor = 'ultraviolet'
    render(
      <ThemeProvider>
        <Controls />
      </ThemeProvider>,
    )
    expect(root().style.getPropertyValue('--primary')).toBe('')
    click('bg-warm')
    expect(root().classList.contains('bg-warm')).toBe(true)
    click('bg-default')
    expect(root().classList.contains('bg-warm')).toBe(false)
    expect(root().classList.contains('bg-cool')).toBe(false)
  })

  it('saves every change at once, so a reload applies the same look', async () => {
    fakeColorScheme(false)
    await initializeSettings()
    const view = render(
      <ThemeProvider>
        <Controls />
      </ThemeProvider>,
    )
    click('mode-dark')
    click('bg-warm')
    click('accent-blue')
    expect(root().style.getPropertyValue('--primary')).toBe('oklch(0.6232 0.1914 262.881)')
    await vi.waitFor(() =>
      expect(settingsRows(fake)).toMatchObject({ theme: 'dark', backgroundStyle: 'warm', accentColor: 'blue' }),
    )

    view.unmount()
    resetLook()
    simulateReload()
    await initializeSettings()
    render(
      <ThemeProvider>
        <Controls />
      </ThemeProvider>,
    )
    expect(root().classList.contains('dark')).toBe(true)
    expect(root().classList.contains('bg-warm')).toBe(true)
    expect(root().style.getPropertyValue('--sidebar-ring')).toBe('oklch(0.6232 0.1914 262.881)')
  })

  it('fails outside its provider with a text naming both', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    expect(() => render(<Controls />)).toThrow('useTheme must be used within a ThemeProvider')
  })
})

function resetLook() {
  root().className = ''
  root().removeAttribute('style')
}
