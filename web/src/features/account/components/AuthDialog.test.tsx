import { act, fireEvent, render, screen, waitFor } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../../i18n/LanguageProvider'
import { ClientConfigProvider } from '../../../services/client-config/ClientConfigProvider'
import { ThemeProvider } from '../../../theme/ThemeProvider'
import { getBootstrapCache, getStoredSession, saveRemoteBootstrapCache, saveRemoteSession } from '../../../services/account-session/account-credentials'
import { sessionFromTokens } from '../api/client'
import { getRememberedPassword, saveLastPasswordLogin, saveLastPhoneLoginMobile } from '../model/login-form-prefs'
import { NyOrvaneProvider, useNyOrvane } from './NyOrvaneProvider'
import { SessionStorageNotice } from './AuthDialog'
import { FakeLocalApi, fakeFetch } from '../../../test/fake-local-api'
import { installFakeBridge, resetPage } from '../../../test/native'

let api: FakeLocalApi
let reachable: boolean

beforeEach(() => {
  api = new FakeLocalApi()
  reachable = true
  const base = fakeFetch(api)
  vi.stubGlobal(
    'fetch',
    vi.fn((input: RequestInfo | URL, init?: RequestInit) => {
      if (!reachable && String(input).includes('/ny-orvane/')) return Promise.reject(new TypeError('Failed to fetch'))
      return base(input, init)
    }),
  )
  for (const method of ['log', 'info', 'warn', 'error'] as const) vi.spyOn(console, method).mockImplementation(() => undefined)
})

afterEach(async () => {
  vi.useRealTimers()
  vi.unstubAllGlobals()
  await resetPage()
})

function Probe() {
  const account = useNyOrvane()
  return (
    <div>
      <p data-testid="state">{`${account.status} offline=${account.offline} stale=${account.stale}`}</p>
      <p data-testid="balance">{String(account.bootstrap?.data.models?.balance ?? '')}</p>
      <button onClick={() => void account.logout().catch(() => undefined)}>sign out</button>
      <button onClick={() => void account.refreshQuota()}>quota</button>
    </div>
  )
}

// The providers the page puts around the account, in the page's order.
function renderApp() {
  render(
    <ClientConfigProvider>
      <LanguageProvider>
        <ThemeProvider>
          <NyOrvaneProvider>
            <Probe />
          </NyOrvaneProvider>
        </ThemeProvider>
      </LanguageProvider>
    </ClientConfigProvider>,
  )
}

const state = () => screen.getByTestId('state').textContent
const dialog = () => screen.queryByRole('dialog')
const field = (label: string) => screen.getByLabelText(label) as HTMLInputElement
const type = (label: string, text: string) => fireEvent.change(field(label), { target: { value: text } })
const button = (name: string) => screen.getByRole('button', { name }) as HTMLButtonElement

async function signedIn(account = 'reader') {
  const session = sessionFromTokens(api.issueTokens(account))
  await saveRemoteSession(session)
  return session
}

describe('account start', () => {
  it('opens the login dialog in phone mode with the last number when nobody is signed in', async () => {
    await saveLastPhoneLoginMobile('13800138000')
    renderApp()
    expect(state()).toBe('initializing offline=false stale=false')
    await waitFor(() => expect(state()).toBe('unauthenticated offline=false stale=false'))
    expect(screen.getByRole('heading', { name: '欢迎回来' })).toBeInTheDocument()
    expect(field('手机号').value).toBe('13800138000')
    expect(screen.getByText('若账号已绑定邀请码，当前输入会自动忽略。')).toBeInTheDocument()

    fireEvent.keyDown(dialog()!, { key: 'Escape' })
    fireEvent.pointerDown(document.body)
    expect(dialog()).toBeInTheDocument()
    expect(screen.queryByRole('button', { name: 'Close' })).not.toBeInTheDocument()
  })

  it.each([
    [true, false],
    [false, true],
  ])('with a keyring that keeps secrets (%s) says after a sign-in whether the session will not be kept: %s', async (persistentSecrets, noted) => {
    await installFakeBridge({ persistentSecrets })
    await signedIn()
    renderApp()
    render(<SessionStorageNotice />, { wrapper: ({ children }) => <ClientConfigProvider><LanguageProvider>{children}</LanguageProvider></ClientConfigProvider> })
    if (noted) expect(await screen.findByTestId('session-not-kept')).toHaveTextContent(/下次启动需要重新登录|sign in again at the next start/)
    else {
      await waitFor(() => expect(state()).toMatch(/^authenticated/))
      expect(screen.queryByTestId('session-not-kept')).toBeNull()
    }
  })

  it.each([
    ['a cached bootstrap marked stale', true, 'authenticated offline=false stale=true'],
    ['no cached bootstrap: offline', false, 'authenticated offline=true stale=false'],
  ])('keeps a valid session while the server does not answer, with %s', async (_case, cached, expected) => {
    await signedIn()
    if (cached) await saveRemoteBootstrapCache({ fetchedAt: 1, stale: false, data: { models: { balance: 7 } } })
    reachable = false
    renderApp()
    await waitFor(() => expect(state()).toBe(expected))
    expect(dialog()).not.toBeInTheDocument()
  })

  it('opens the dialog when an expiring token cannot be refreshed', async () => {
    const session = await signedIn()
    await saveRemoteSession({ ...session, expiresAt: Date.now() + 30_000 })
    reachable = false
    renderApp()
    await waitFor(() => expect(state()).toBe('unauthenticated offline=false stale=false'))
    expect(dialog()).toBeInTheDocument()
    expect(getStoredSession()).toBeNull()
  })

  it('refreshes every 900 seconds while signed in and merges a quota refresh', async () => {
    vi.useFakeTimers({ shouldAdvanceTime: true })
    await signedIn()
    renderApp()
    await waitFor(() => expect(state()).toBe('authenticated offline=false stale=false'))
    expect(screen.getByTestId('balance').textContent).toBe('42')
    const checks = () => api.accountRequests('/auth/me').length
    expect(checks()).toBe(1)
    await act(() => vi.advanceTimersByTimeAsync(890_000))
    expect(checks()).toBe(1)
    await act(() => vi.advanceTimersByTimeAsync(10_000))
    await waitFor(() => expect(checks()).toBe(2))

    fireEvent.click(button('quota'))
    await waitFor(() => expect(screen.getByTestId('balance').textContent).toBe('41'))
    expect(getBootstrapCache()!.data.quota).toEqual({ balance: 41, quota_sync_time: 1_700_000_100 })
  })

  it('signs out locally when the service cannot be reached', async () => {
    await signedIn()
    renderApp()
    await waitFor(() => expect(state()).toMatch(/^authenticated/))
    reachable = false
    fireEvent.click(button('sign out'))
    await waitFor(() => expect(state()).toBe('unauthenticated offline=false stale=false'))
    expect(dialog()).toBeInTheDocument()
    expect(getStoredSession()).toBeNull()
  })
})

describe('phone login', () => {
  it('counts the code button down from 60 and signs in with the code', async () => {
    renderApp()
    await screen.findByRole('heading', { name: '欢迎回来' })
    expect(button('获取验证码')).toBeDisabled()
    type('手机号', ' 13800138000 ')
    // The fake service answers without timers, so the clock may stand still.
    vi.useFakeTimers()
    await act(async () => {
      fireEvent.click(button('获取验证码'))
      await vi.advanceTimersByTimeAsync(0)
    })
    expect(screen.getByText('验证码已发送，请留意短信。')).toBeInTheDocument()
    expect(api.accountRequests('/auth/send-code')[0].body).toEqual({ mobile: '13800138000', biz_type: 'login' })

    const seen: string[] = []
    for (let second = 0; second < 61; second += 1) {
      const label = screen.getByRole('button', { name: /^\d+s$|^获取验证码$/ })
      if (seen[seen.length - 1] !== label.textContent) seen.push(label.textContent!)
      await act(() => vi.advanceTimersByTimeAsync(1000))
    }
    expect(seen).toEqual([...Array.from({ length: 60 }, (_, index) => `${60 - index}s`), '获取验证码'])
    expect(button('获取验证码')).toBeEnabled()
    vi.useRealTimers()

    expect(button('验证并登录')).toBeDisabled()
    type('短信验证码', ` ${api.codes.get('13800138000')} `)
    fireEvent.click(button('验证并登录'))
    await waitFor(() => expect(state()).toBe('authenticated offline=false stale=false'))
    await waitFor(() => expect(dialog()).not.toBeInTheDocument())
    expect(api.accountRequests('/auth/login')[0].body).toMatchObject({ login_type: 'phone_code', mobile: '13800138000' })
    expect(api.accountRequests('/auth/login')[0].body).not.toHaveProperty('invite_code')
  })

  it('logs the send-code steps with the number masked', async () => {
    renderApp()
    await screen.findByRole('heading', { name: '欢迎回来' })
    type('手机号', '13800')
    fireEvent.click(button('获取验证码'))
    expect(await screen.findByText('请输入正确的手机号')).toBeInTheDocument()
    type('手机号', '13800138000')
    fireEvent.click(button('获取验证码'))
    await screen.findByText('验证码已发送，请留意短信。')
    const records = () => api.requests.filter((request) => request.path === '/debug/log').map((request) => request.body)
    const dialogRecords = () => records().filter((record) => String((record as { message: string }).message).startsWith('AuthDialog'))
    await waitFor(() => expect(dialogRecords()).toHaveLength(4), { timeout: 5000 })
    const logs = JSON.stringify(records())
    for (const text of ['AuthDialog send-code started', 'AuthDialog send-code failed', 'AuthDialog send-code succeeded', '138****8000', '*****']) {
      expect(logs).toContain(text)
    }
    expect(logs).not.toContain('13800138000')
  })
})

describe('password login and the other modes', () => {
  async function passwordMode() {
    renderApp()
    await screen.findByRole('heading', { name: '欢迎回来' })
    fireEvent.click(button('使用账号密码登录'))
    expect(screen.getByRole('heading', { name: '账号密码登录' })).toBeInTheDocument()
  }

  it('fills a remembered password, and forgets it when the box is cleared at login', async () => {
    await saveLastPasswordLogin({ account: 'reader', password: 'correct horse', rememberPassword: true })
    await passwordMode()
    expect(field('账号').value).toBe('reader')
    expect(field('密码').value).toBe('correct horse')
    expect(field('帮我记住密码').checked).toBe(true)
    type('账号', 'someone')
    expect(field('密码').value).toBe('')
    expect(field('帮我记住密码').checked).toBe(false)
    type('账号', ' reader ')
    expect(field('密码').value).toBe('correct horse')
    expect(field('帮我记住密码').checked).toBe(true)

    fireEvent.click(field('帮我记住密码'))
    fireEvent.click(button('登录账号'))
    await waitFor(() => expect(state()).toMatch(/^authenticated/))
    await waitFor(() => expect(getRememberedPassword('reader')).toBe(''))
  })

  it('shows the service message for a wrong password and keeps the fields', async () => {
    await passwordMode()
    type('账号', 'reader')
    type('密码', 'wrong')
    fireEvent.click(button('登录账号'))
    expect(await screen.findByText('账号或密码错误')).toBeInTheDocument()
    expect(field('密码').value).toBe('wrong')
    expect(state()).toMatch(/^unauthenticated/)
  })

  it('checks the passwords of register and change-password modes before sending', async () => {
    await passwordMode()
    fireEvent.click(button('还没有账号？去创建'))
    expect(screen.getByRole('heading', { name: '创建账号' })).toBeInTheDocument()
    expect(screen.queryByText('若账号已绑定邀请码，当前输入会自动忽略。')).not.toBeInTheDocument()
    type('账号', 'newbie')
    type('密码', 'one password')
    expect(button('创建并返回登录')).toBeDisabled()
    type('确认密码', 'another')
    fireEvent.click(button('创建并返回登录'))
    expect(await screen.findByText('两次输入的密码不一致')).toBeInTheDocument()
    type('确认密码', 'one password')
    fireEvent.click(button('创建并返回登录'))
    expect(await screen.findByText('账号已创建，请使用账号密码登录。')).toBeInTheDocument()
    expect(screen.getByRole('heading', { name: '账号密码登录' })).toBeInTheDocument()
    expect(field('账号').value).toBe('newbie')
    expect(field('密码').value).toBe('')

    fireEvent.click(button('修改密码'))
    type('账号', 'newbie')
    type('原密码', 'one password')
    type('新密码', 'one password')
    fireEvent.click(button('验证并修改'))
    expect(await screen.findByText('新旧密码不能相同')).toBeInTheDocument()
    expect(api.accountRequests('/auth/change-password')).toHaveLength(0)
    type('新密码', 'two password')
    fireEvent.click(button('显示新密码'))
    expect(field('新密码').type).toBe('text')
    fireEvent.click(button('验证并修改'))
    expect(await screen.findByText('密码已修改，请使用新密码登录。')).toBeInTheDocument()
    expect(api.users.get('newbie')!.password).toBe('two password')
    expect(api.accountRequests('/auth/register')).toHaveLength(1)
  })
})
