import { mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { codeButtonLabels, COUNTDOWN_LABELS, openSession, settingsRows, SHOWN, signInWithPassword, type Session } from './support/browser'
import { startStaticServer, type StaticServer } from './support/static-server'

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const screenshots = `${webDir}test-results`
const HOME = '今天想研究些什么？'

let server: StaticServer
let session: Session

beforeAll(async () => {
  server = await startStaticServer(`${webDir}dist`)
  mkdirSync(screenshots, { recursive: true })
  session = await openSession({ locale: 'zh-CN', signedIn: false })
})

afterAll(async () => {
  await session.close()
  await server.close()
})

async function open(path = '/') {
  await session.startOver(server.origin)
  await session.page.goto(server.origin + path)
  await expect.poll(() => session.page.getByRole('dialog').count(), SHOWN).toBe(1)
}

const page = () => session.page
const shown = (name: string) => expect.poll(() => page().getByRole('heading', { name }).count(), SHOWN).toBe(1)

// Nothing of the account may reach the settings rows or the local storage.
async function secretsStayProtected(secrets: string[]) {
  const local = await page().evaluate(() => JSON.stringify(Object.entries(localStorage)))
  const rows = JSON.stringify(settingsRows(session.bridge))
  for (const secret of secrets) {
    expect(local).not.toContain(secret)
    expect(rows).not.toContain(secret)
  }
}

describe('signing in in Chromium', () => {
  it('counts the code button down 60 seconds, signs in with the sent code, and restores the session after a reload', async () => {
    await open()
    await shown('欢迎回来')
    await page().getByLabel('手机号').fill('13900139000')
    await page().screenshot({ path: `${screenshots}/login-dialog-phone.png` })

    // Timers made from here on run on a clock the test moves.
    await page().clock.install()
    await page().getByRole('button', { name: '获取验证码' }).click()
    await expect.poll(() => page().getByText('验证码已发送，请留意短信。').count(), SHOWN).toBe(1)
    expect(await codeButtonLabels(page())).toEqual(COUNTDOWN_LABELS)
    expect(await page().getByRole('button', { name: '获取验证码' }).isEnabled()).toBe(true)

    const code = session.localApi.codes.get('13900139000')!
    await page().getByLabel('短信验证码').fill(code)
    await page().getByRole('button', { name: '验证并登录' }).click()
    await shown(HOME)
    expect(await page().getByRole('dialog').count()).toBe(0)

    const stored = JSON.parse(session.bridge!.secrets.get('nyOrvaneSession')!)
    expect(stored.user.mobile).toBe('13900139000')
    await expect.poll(() => session.bridge!.secrets.has('nyOrvaneBootstrap'), SHOWN).toBe(true)
    await secretsStayProtected([stored.accessToken, stored.refreshToken, 'sk-fake-model-key'])

    await page().reload()
    await shown(HOME)
    expect(await page().getByRole('dialog').count()).toBe(0)
    const logins = session.localApi.accountRequests('/auth/login')
    expect(logins).toHaveLength(1)
  })

  it('fills a remembered password on the next sign-in', async () => {
    await open()
    await page().getByRole('button', { name: '使用账号密码登录' }).click()
    await page().getByLabel('账号', { exact: true }).fill('reader')
    await page().getByLabel('密码', { exact: true }).fill('correct horse')
    await page().getByLabel('帮我记住密码').check()
    await page().getByRole('button', { name: '登录账号' }).click()
    await shown(HOME)
    await secretsStayProtected(['correct horse'])

    // The session ends; the remembered password stays.
    session.bridge!.secrets.delete('nyOrvaneSession')
    await page().reload()
    await expect.poll(() => page().getByRole('dialog').count(), SHOWN).toBe(1)
    await page().getByRole('button', { name: '使用账号密码登录' }).click()
    expect(await page().getByLabel('账号', { exact: true }).inputValue()).toBe('reader')
    expect(await page().getByLabel('密码', { exact: true }).inputValue()).toBe('correct horse')
    expect(await page().getByLabel('帮我记住密码').isChecked()).toBe(true)
    await page().screenshot({ path: `${screenshots}/login-dialog-password.png` })
    await page().getByRole('button', { name: '登录账号' }).click()
    await shown(HOME)
    expect(session.localApi.accountRequests('/auth/login').map((request) => (request.body as { password: string }).password)).toEqual([
      'correct horse',
      'correct horse',
    ])
  })

  it('shows the service message for a wrong password', async () => {
    await open()
    await signInWithPassword(page(), 'reader', 'not the password')
    await expect.poll(() => page().getByRole('alert').textContent(), SHOWN).toBe('账号或密码错误')
    expect(await page().getByRole('dialog').count()).toBe(1)
  })
})
