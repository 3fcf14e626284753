import { act, fireEvent, render, screen, within } from '@testing-library/react'
import { createMemoryRouter, RouterProvider } from 'react-router'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { AppProviders } from '../../app/AppProviders'
import { appRoutes } from '../../app/router'
import { saveRemoteSession } from '../../services/account-session/account-credentials'
import { sessionFromTokens } from '../../features/account/api/client'
import { createDefaultSettings } from '../../services/settings/model'
import { getStoredValue, saveSettings } from '../../services/settings/store'
import { FakeLocalApi, fakeFetch, READY_DEPENDENCIES, type FakeReply } from '../../test/fake-local-api'
import { resetPage } from '../../test/native'
import { checkDependencies } from './dependency-check'
// Loaded up front, so the lazily loaded page arrives within the waits below.
import '../LibraryPage'

let api: FakeLocalApi
let fetchStub: ReturnType<typeof vi.fn>
let warn: ReturnType<typeof vi.spyOn>

const healthCalls = () => api.requests.filter((request) => request.path === '/health/dependencies').length
const json = (value: unknown): FakeReply => ({ status: 200, body: JSON.stringify(value) })

beforeEach(() => {
  api = new FakeLocalApi()
  const base = fakeFetch(api)
  fetchStub = vi.fn(base)
  vi.stubGlobal('fetch', fetchStub)
  void saveRemoteSession(sessionFromTokens(api.issueTokens('reader')))
  warn = vi.spyOn(console, 'warn').mockImplementation(() => undefined)
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
  saveSettings({ ...createDefaultSettings(), language: 'en-US' })
})

afterEach(async () => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  await resetPage()
})

function renderAt(path: string) {
  const router = createMemoryRouter(appRoutes, { initialEntries: [path] })
  render(
    <AppProviders>
      <RouterProvider router={router} />
    </AppProviders>,
  )
  return router
}

const HOME = 'What shall we research today?'

describe('checkDependencies', () => {
  it.each([
    ['Claude Code reported', json({ success: true, claudeCode: true }), true],
    ['Claude Code missing', json({ success: true, claudeCode: false }), false],
    ['no claudeCode member', json({ success: true }), false],
  ])('caches the first successful answer: %s', async (_case, reply, expected) => {
    api.health = { kind: 'custom', reply: () => reply }
    expect(await checkDependencies()).toBe(expected)
    expect(await checkDependencies()).toBe(expected)
    expect(healthCalls()).toBe(1)
  })

  it('tries ten times 500 ms apart, then answers false without caching', async () => {
    vi.useFakeTimers()
    const page = '<!doctype html><html><body>another program answers on this port</body></html>'
    api.health = { kind: 'custom', reply: () => ({ status: 200, body: page }) }
    const result = checkDependencies()
    await vi.advanceTimersByTimeAsync(9 * 500 - 1)
    expect(healthCalls()).toBe(9)
    await vi.advanceTimersByTimeAsync(1)
    expect(await result).toBe(false)
    expect(healthCalls()).toBe(10)
    expect(warn).toHaveBeenCalledWith(
      '[SetupGuard] Dependency check attempt 10/10 failed:',
      new Error(`Invalid JSON response. Got: ${page.slice(0, 50)}...`),
    )
    api.health = { kind: 'ready' }
    expect(await checkDependencies()).toBe(true)
  })

  it('gives an attempt 5 seconds, and asks again at once after an answer without success', async () => {
    vi.useFakeTimers()
    let calls = 0
    vi.stubGlobal(
      'fetch',
      vi.fn((_input: unknown, init?: RequestInit) => {
        calls += 1
        if (calls === 1) return new Promise((_resolve, reject) => init?.signal?.addEventListener('abort', () => reject(init.signal!.reason)))
        if (calls === 2) return Promise.resolve(new Response('{"success":false}'))
        return Promise.resolve(new Response('{"success":true,"claudeCode":true}'))
      }),
    )
    const result = checkDependencies()
    await vi.advanceTimersByTimeAsync(4999)
    expect(calls).toBe(1)
    await vi.advanceTimersByTimeAsync(1 + 500)
    expect(await result).toBe(true)
    expect(calls).toBe(3)
  })
})

describe('the set-up guard', () => {
  it('shows its wait text, then the set-up page while Claude Code is missing; skipping lets only this route through', async () => {
    api.health = { kind: 'missing' }
    const router = renderAt('/')
    expect(screen.getByText('Checking environment...')).toBeInTheDocument()
    expect(await screen.findByRole('heading', { name: 'Welcome to Lumendesk' })).toBeInTheDocument()
    const card = screen.getByText('Claude Code').closest('li')!
    expect(within(card).getByText('Required')).toBeInTheDocument()
    expect(screen.getByText('Optional')).toBeInTheDocument()
    expect(screen.getByText('Version: 20.19.2')).toBeInTheDocument()
    expect(screen.getByRole('button', { name: 'Install required tools' })).toBeDisabled()

    fireEvent.click(screen.getByRole('button', { name: 'Skip for now' }))
    expect(await screen.findByRole('heading', { name: HOME })).toBeInTheDocument()
    expect(getStoredValue('setupCompleted')).toBe('true')

    const before = healthCalls()
    await act(() => router.navigate('/library'))
    expect(await screen.findByRole('heading', { name: 'Welcome to Lumendesk' })).toBeInTheDocument()
    expect(healthCalls()).toBeGreaterThan(before)
  })

  it('answers later routes from the cached check', async () => {
    const router = renderAt('/')
    expect(await screen.findByRole('heading', { name: HOME })).toBeInTheDocument()
    await act(() => router.navigate('/library'))
    expect(await screen.findByRole('heading', { name: 'Library' })).toBeInTheDocument()
    expect(healthCalls()).toBe(1)
  })

  it('offers Continue without Skip when the required tools are there but Claude Code is not reported', async () => {
    api.health = { kind: 'custom', reply: () => json({ success: true, claudeCode: false, allRequiredInstalled: true, dependencies: READY_DEPENDENCIES }) }
    renderAt('/library')
    fireEvent.click(await screen.findByRole('button', { name: 'Continue' }))
    expect(await screen.findByRole('heading', { name: 'Library' })).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Skip for now' })).not.toBeInTheDocument()
  })

  it('goes home from /setup opened directly', async () => {
    renderAt('/setup')
    fireEvent.click(await screen.findByRole('button', { name: 'Continue' }))
    expect(await screen.findByRole('heading', { name: HOME })).toBeInTheDocument()
  })
})

describe('the set-up page', () => {
  it('counts its attempts up to 4 of 5, then shows the last error with Retry', async () => {
    vi.useFakeTimers()
    api.health = { kind: 'down' }
    // Each answer takes a moment, as over a real socket.
    const answer = fetchStub.getMockImplementation()!
    fetchStub.mockImplementation(async (...args: Parameters<typeof fetch>) => {
      await new Promise((resolve) => setTimeout(resolve, 100))
      return answer(...args)
    })
    renderAt('/setup')
    const seen: string[] = []
    for (let step = 0; step < 60; step += 1) {
      await act(() => vi.advanceTimersByTimeAsync(100))
      const text = screen.queryByRole('status')?.textContent ?? ''
      if (text && seen[seen.length - 1] !== text) seen.push(text)
    }
    expect(seen).toEqual([
      'Checking dependencies...',
      'Connecting to service... (1/5)',
      'Connecting to service... (2/5)',
      'Connecting to service... (3/5)',
      'Connecting to service... (4/5)',
    ])
    expect(screen.getByText('Unable to check dependencies')).toBeInTheDocument()
    expect(screen.getByText('HTTP 503 Service Unavailable')).toBeInTheDocument()
    vi.useRealTimers()

    api.health = { kind: 'missing' }
    fireEvent.click(screen.getByRole('button', { name: 'Retry' }))
    expect(await screen.findByText('Claude Code')).toBeInTheDocument()
    expect(screen.queryByText('Unable to check dependencies')).not.toBeInTheDocument()
  })

  it('shows the install commands of a missing tool; Copy copies, Run copies and tries the terminal', async () => {
    const writeText = vi.fn(() => Promise.resolve())
    Object.defineProperty(navigator, 'clipboard', { value: { writeText }, configurable: true })
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    api.health = { kind: 'missing' }
    renderAt('/setup')
    fireEvent.click(await screen.findByRole('button', { name: 'Claude Code' }))
    expect(screen.getByText('npm install -g @anthropic-ai/claude-code')).toBeInTheDocument()
    expect(screen.getByText('brew install claude-code')).toBeInTheDocument()

    const [copyNpm] = screen.getAllByRole('button', { name: 'Copy' })
    fireEvent.click(copyNpm)
    await vi.waitFor(() => expect(writeText).toHaveBeenLastCalledWith('npm install -g @anthropic-ai/claude-code'))
    fireEvent.click(screen.getAllByRole('button', { name: 'Run' })[1])
    await vi.waitFor(() => expect(error).toHaveBeenCalledWith('Failed to open terminal:', expect.any(Error)))
    expect(writeText).toHaveBeenLastCalledWith('brew install claude-code')
  })
})
