import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { codeButtonLabels, COUNTDOWN_LABELS, openSession, settingsRows, SHOWN, signInWithPassword, type Session } from './support/browser'
import { standInBuilt, startStandIn, type StandIn } from './support/stand-in'
import { startStaticServer, type StaticServer } from './support/static-server'

// Signing in against the project's stand-in local API server and its
// offline account service (built with the native program).

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const HOME = '今天想研究些什么？'

let server: StaticServer
let standIn: StandIn
let session: Session

describe.skipIf(!standInBuilt())('signing in through the stand-in server', () => {
  beforeAll(async () => {
    server = await startStaticServer(`${webDir}dist`)
    standIn = await startStandIn({ pageOrigin: server.origin })
    session = await openSession({ locale: 'zh-CN', signedIn: false, forwardApiTo: standIn.origin })
  })

  afterAll(async () => {
    await session?.close()
    await standIn?.stop()
    await server?.close()
  })

  const page = () => session.page
  const dialogShown = () => expect.poll(() => page().getByRole('dialog').count(), SHOWN).toBe(1)
  const homeShown = () => expect.poll(() => page().getByRole('heading', { name: HOME }).count(), SHOWN).toBe(1)

  async function open() {
    await session.startOver(server.origin)
    await page().goto(server.origin + '/')
    await dialogShown()
  }

  it('waits for the health check, counts the code button down 60 s, signs in with the printed code and keeps the session over a reload', async () => {
    await session.startOver(server.origin)
    let release!: () => void
    session.healthGate = new Promise<void>((resolve) => (release = resolve))
    await page().goto(server.origin + '/')
    await expect.poll(() => page().getByText('正在检查环境...').count(), SHOWN).toBe(1)
    session.healthGate = null
    release()
    await dialogShown()

    const mobile = '13700137000'
    await page().getByLabel('手机号').fill(mobile)
    await page().clock.install()
    const mark = standIn.printed()
    await page().getByRole('button', { name: '获取验证码' }).click()
    const code = await standIn.nextLoginCode(mobile, mark)
    await expect.poll(() => page().getByText('验证码已发送，请留意短信。').count(), SHOWN).toBe(1)
    expect(await codeButtonLabels(page())).toEqual(COUNTDOWN_LABELS)

    await page().getByLabel('短信验证码').fill(code)
    await page().getByRole('button', { name: '验证并登录' }).click()
    await homeShown()

    const stored = JSON.parse(session.bridge!.secrets.get('nyOrvaneSession')!)
    expect(stored.user.mobile).toBe(mobile)
    await expect.poll(() => session.bridge!.secrets.has('nyOrvaneBootstrap'), SHOWN).toBe(true)
    const outside = JSON.stringify(settingsRows(session.bridge)) + (await page().evaluate(() => JSON.stringify(Object.entries(localStorage))))
    expect(outside).not.toContain(stored.accessToken)
    expect(outside).not.toContain(stored.refreshToken)

    await page().reload()
    await homeShown()
    expect(await page().getByRole('dialog').count()).toBe(0)
  })

  it('creates an account, signs in remembering the password, and finds it filled in next time', async () => {
    await open()
    await page().getByRole('button', { name: '使用账号密码登录' }).click()
    await page().getByRole('button', { name: '还没有账号？去创建' }).click()
    await page().getByLabel('账号', { exact: true }).fill('reader')
    await page().getByLabel('密码', { exact: true }).fill('correct horse')
    await page().getByLabel('确认密码', { exact: true }).fill('correct horse')
    await page().getByRole('button', { name: '创建并返回登录' }).click()
    await expect.poll(() => page().getByText('账号已创建，请使用账号密码登录。').count(), SHOWN).toBe(1)

    await page().getByLabel('密码', { exact: true }).fill('correct horse')
    await page().getByLabel('帮我记住密码').check()
    await page().getByRole('button', { name: '登录账号' }).click()
    await homeShown()

    session.bridge!.secrets.delete('nyOrvaneSession')
    await page().reload()
    await dialogShown()
    await page().getByRole('button', { name: '使用账号密码登录' }).click()
    expect(await page().getByLabel('密码', { exact: true }).inputValue()).toBe('correct horse')
    expect(await page().getByLabel('帮我记住密码').isChecked()).toBe(true)
    await page().getByRole('button', { name: '登录账号' }).click()
    await homeShown()
  })

  it('shows the service message for a wrong password', async () => {
    await open()
    await signInWithPassword(page(), 'reader', 'not the password')
    await expect.poll(() => page().getByRole('alert').textContent(), SHOWN).toBe('账号或密码错误')
  })
})
