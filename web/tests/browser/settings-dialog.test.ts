import { mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { FakeBridge } from '../../src/test/fake-bridge'
import { openSession, settingsRows, SHOWN, storeSignedInSession, type Session } from './support/browser'
import { standInBuilt, startStandIn, type StandIn } from './support/stand-in'
import { startStaticServer, type StaticServer } from './support/static-server'

// The settings dialog in the built interface, with the fake desktop host and
// the project's stand-in local API server (its account service signs the
// reader in), or the routed fake server where the stand-in is not built.

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const HOME = '今天想研究些什么？'
const MIB = 1024 * 1024

let server: StaticServer
let standIn: StandIn | null = null
let session: Session

// Signs a new account in through the stand-in's account service and leaves
// the session in the fake host's protected storage, as a sign-in does.
async function signInThroughStandIn(bridge: FakeBridge, origin: string): Promise<void> {
  const account = `reader${Date.now()}`
  const post = async (path: string, body: object) => {
    const response = await fetch(`${origin}/ny-orvane${path}`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify(body),
    })
    const envelope = (await response.json()) as { code: number; message?: string; data?: unknown }
    if (envelope.code !== 0) throw new Error(`${path}: ${envelope.message}`)
    return envelope.data as Record<string, unknown>
  }
  await post('/auth/register', { account, password: 'correct horse', client_app: 'lumendesk', client_version: '1.6.16' })
  const tokens = await post('/auth/login', { login_type: 'account_password', account, password: 'correct horse' })
  const now = Date.now()
  bridge.secrets.set(
    'nyOrvaneSession',
    JSON.stringify({
      accessToken: tokens.access_token,
      refreshToken: tokens.refresh_token,
      tokenType: tokens.token_type,
      expiresAt: now + Number(tokens.expires_in) * 1000,
      refreshExpiresAt: now + Number(tokens.refresh_expires_in) * 1000,
      user: tokens.user,
    }),
  )
}

async function freshStart(): Promise<void> {
  await session.startOver(server.origin)
  if (standIn) {
    session.bridge!.secrets.clear()
    await signInThroughStandIn(session.bridge!, standIn.origin)
  } else {
    storeSignedInSession(session.bridge!, session.localApi)
  }
}

const page = () => session.page
const dialog = () => page().getByRole('dialog', { name: /^(设置|Settings)$/ })
const debugPosts = () => session.api.filter((request) => request.method === 'POST' && request.path === '/debug/settings')
const postedBody = (index: number) => {
  const body = debugPosts()[index].body
  return (typeof body === 'string' ? JSON.parse(body) : body) as Record<string, unknown>
}

async function openSettings(category?: string): Promise<void> {
  await page().goto(server.origin + '/')
  await expect.poll(() => page().getByRole('heading', { name: HOME }).count(), SHOWN).toBe(1)
  await page().getByRole('button', { name: '设置' }).click()
  await expect.poll(() => dialog().count(), SHOWN).toBe(1)
  if (category) await dialog().getByRole('button', { name: category, exact: true }).click()
}

describe('settings dialog', () => {
  beforeAll(async () => {
    server = await startStaticServer(`${webDir}dist`)
    if (standInBuilt()) standIn = await startStandIn({ pageOrigin: server.origin })
    session = await openSession({ locale: 'zh-CN', forwardApiTo: standIn?.origin })
  })

  afterAll(async () => {
    await session?.close()
    await standIn?.stop()
    await server?.close()
  })

  it('opens at the account page and shows every category', async () => {
    await freshStart()
    await openSettings()
    const header = () => dialog().getByTestId('settings-page-title')
    expect(await header().textContent()).toBe('账号')
    const pages: [string, string][] = [
      ['账号', '退出登录'],
      ['通用', '软件名称（中文）'],
      ['决策原则', '定义智能体做决定时最优先遵守的原则'],
      ['工作方式', '定义智能体在当前行业里该如何做事'],
      ['工作区', '默认执行环境'],
      ['模型', '可用余额'],
      ['MCP', ''],
      ['技能', ''],
      ['数据', '导出数据'],
      ['关于', '联系我们'],
    ]
    for (const [label, shown] of pages) {
      await dialog().getByRole('button', { name: label, exact: true }).click()
      await expect.poll(() => header().textContent(), SHOWN).toBe(label)
      if (shown) await expect.poll(() => dialog().getByText(shown, { exact: true }).count(), SHOWN).toBeGreaterThan(0)
    }
    // A picture of every page in both looks, for a person to review.
    const shots = `${webDir}test-results/settings`
    mkdirSync(shots, { recursive: true })
    for (const look of ['浅色', '深色']) {
      await dialog().getByRole('button', { name: '通用', exact: true }).click()
      await dialog().getByRole('button', { name: look, exact: true }).click()
      for (const [index, [label]] of pages.entries()) {
        await dialog().getByRole('button', { name: label, exact: true }).click()
        await expect.poll(() => header().textContent(), SHOWN).toBe(label)
        await page().screenshot({ path: `${shots}/${look === '浅色' ? 'light' : 'dark'}-${String(index + 1).padStart(2, '0')}.png` })
      }
    }
    // The about page of this build, on Linux: no desktop package, the
    // download page instead.
    expect(await dialog().getByTestId('app-version').textContent()).toBe('1.6.16')
    expect(await dialog().getByRole('button', { name: '下载新版本' }).count()).toBe(1)
  })

  it('applies a language and an accent colour at once, and keeps them over a reload', async () => {
    await freshStart()
    await openSettings('通用')
    const primary = () => page().evaluate(() => document.documentElement.style.getPropertyValue('--primary'))
    await dialog().getByRole('combobox', { name: '语言' }).click()
    await page().getByRole('option', { name: 'English' }).click()
    await expect.poll(() => dialog().getByTestId('settings-page-title').textContent(), SHOWN).toBe('General')
    expect(await page().evaluate(() => document.documentElement.lang)).toBe('en-US')
    await dialog().getByRole('button', { name: 'Blue', exact: true }).click()
    await expect.poll(primary, SHOWN).toContain('262.881')
    await dialog().getByRole('button', { name: 'Dark', exact: true }).click()
    await expect.poll(() => page().evaluate(() => document.documentElement.classList.contains('dark')), SHOWN).toBe(true)
    // Both changes are stored before the reload (saves run one after another).
    await expect.poll(() => settingsRows(session.bridge).accentColor, SHOWN).toBe('blue')
    await expect.poll(() => settingsRows(session.bridge).theme, SHOWN).toBe('dark')

    await page().reload()
    await expect.poll(() => page().getByRole('heading', { name: 'What shall we research today?' }).count(), SHOWN).toBe(1)
    expect(await page().evaluate(() => document.documentElement.lang)).toBe('en-US')
    expect(await primary()).toContain('262.881')
    expect(await page().evaluate(() => document.documentElement.classList.contains('dark'))).toBe(true)
    expect(settingsRows(session.bridge)).toMatchObject({ language: 'en-US', accentColor: 'blue', theme: 'dark' })
  })

  it('posts the logging switches on every change of the workplace page and downloads the diagnostics bundle', async () => {
    await freshStart()
    await openSettings('工作区')
    const before = debugPosts().length
    await dialog().getByRole('switch', { name: '调试日志' }).click()
    await expect.poll(() => debugPosts().length, SHOWN).toBe(before + 1)
    expect(postedBody(before).debugEnabled).toBe(true)
    expect(Date.parse(String(postedBody(before).debugExpiresAt)) - Date.now()).toBeGreaterThan(71 * 3600_000)

    const size = dialog().getByRole('spinbutton', { name: '调试日志大小上限' })
    await size.fill('')
    // What clearing the field posts may arrive late on a busy machine: the
    // three keystrokes are the last three posts.
    await size.pressSequentially('250', { delay: 30 })
    const lastSize = () => postedBody(debugPosts().length - 1).debugMaxBytes
    await expect.poll(lastSize, SHOWN).toBe(250 * MIB)
    const typed = debugPosts().length - 3
    expect(debugPosts().slice(typed).map((_, index) => postedBody(typed + index).debugMaxBytes)).toEqual([
      20 * MIB,
      25 * MIB,
      250 * MIB,
    ])
    await expect.poll(() => settingsRows(session.bridge).loggingDebugMaxBytes, SHOWN).toBe(250 * MIB)

    const download = page().waitForEvent('download')
    const exportedAround = new Date()
    await dialog().getByRole('button', { name: '导出诊断信息' }).click()
    const name = (await download).suggestedFilename()
    expect(name).toMatch(/^lumendesk-diagnostics-\d{4}-\d{2}-\d{2}-\d{2}-\d{2}-\d{2}\.json$/)
    expect(name.slice('lumendesk-diagnostics-'.length, 32)).toBe(exportedAround.toISOString().slice(0, 10))
    await expect.poll(() => dialog().getByText('已导出诊断包').count(), SHOWN).toBe(1)
  })

  it('writes SOUL.md with the last text however fast it is typed, and hands an AI edit to a new task', async () => {
    await freshStart()
    await openSettings('决策原则')
    const editor = dialog().getByRole('textbox', { name: 'SOUL.md' })
    await expect.poll(() => editor.inputValue(), SHOWN).toContain('---')
    await editor.fill('---\nindustry: legal\nname: Soul\n---\n# Principles\n')
    await editor.press('End')
    await editor.pressSequentially('Check facts first.', { delay: 5 })
    const expected = '---\nindustry: legal\nname: Soul\n---\n# Principles\nCheck facts first.\n'
    await expect
      .poll(() => session.bridge!.files.readText('/home/tester/.lumendesk/SOUL.md'), SHOWN)
      .toBe(expected)
    await expect.poll(() => settingsRows(session.bridge).soulMarkdown, SHOWN).toBe(expected.trim())
    expect(await dialog().getByTestId('industry-label').textContent()).toBe('法律行业')

    await dialog().getByRole('button', { name: '交给 AI 帮我修改' }).click()
    const start = page().getByRole('button', { name: '开始修改' })
    expect(await start.isDisabled()).toBe(true)
    await page().getByPlaceholder(/./).last().fill('  Add a rule about citing sources  ')
    await start.click()
    await expect.poll(() => new URL(page().url()).pathname, SHOWN).toBe('/task')
    expect(await dialog().count()).toBe(0)
    const taskId = new URL(page().url()).searchParams.get('taskId')!
    expect(taskId).toMatch(/^[A-Za-z0-9_-]{10}-task-01$/)
    const state = (await page().evaluate(() => history.state?.usr)) as {
      prompt: string
      sessionId: string
      taskIndex: number
      attachments: { name: string; data: string }[]
      promptDocumentEdit: Record<string, string>
    }
    expect(state.sessionId).toBe(taskId.slice(0, 10))
    expect(state.taskIndex).toBe(1)
    expect(state.promptDocumentEdit).toEqual({
      kind: 'soul',
      fileLabel: 'SOUL.md',
      menuLabel: '决策原则',
      title: '定义智能体做决定时最优先遵守的原则',
      request: 'Add a rule about citing sources',
    })
    expect(state.prompt).toContain('决策原则修改任务单')
    expect(state.attachments).toHaveLength(1)
    const sheet = Buffer.from(state.attachments[0].data.split(',')[1], 'base64').toString('utf8')
    expect(sheet).toContain('Check facts first.')
    expect(sheet).toContain('Add a rule about citing sources')
  })

  it('exports a backup to the chosen file, clears all data and imports the settings back', async () => {
    await freshStart()
    const bridge = session.bridge!
    const target = '/home/tester/Downloads/chosen-backup.json'
    bridge.files.put('/home/tester/Downloads/.keep', '')
    let proposed = ''
    bridge.override('plugin:dialog|save', (args) => {
      proposed = String(args.defaultPath)
      return target
    })
    bridge.override('plugin:dialog|open', () => target)

    await openSettings('通用')
    await dialog().getByRole('button', { name: '深色', exact: true }).click()
    await dialog().getByRole('button', { name: 'Green', exact: true }).click()
    await dialog().getByRole('button', { name: '数据', exact: true }).click()
    await dialog().getByRole('button', { name: '导出', exact: true }).click()
    await expect.poll(() => bridge.files.exists(target), SHOWN).toBe(true)
    expect(proposed).toBe(`/home/tester/Downloads/lumendesk-backup-${new Date().toISOString().slice(0, 10)}.json`)
    const text = bridge.files.readText(target)
    const backup = JSON.parse(text)
    expect(backup).toMatchObject({ version: 1, tasks: [], messages: [], files: [] })
    expect(backup.settings).toMatchObject({ theme: 'dark', accentColor: 'green' })
    const stored = JSON.parse(bridge.secrets.get('nyOrvaneSession')!)
    expect(text).not.toContain(stored.accessToken)
    expect(text).not.toContain(stored.refreshToken)

    await dialog().getByRole('button', { name: '清除', exact: true }).click()
    await page().getByRole('button', { name: /全部清除/ }).click()
    await page().getByRole('dialog').getByRole('button', { name: '清除', exact: true }).last().click()
    // The page reloads signed out, with the default look.
    await expect.poll(() => bridge.secrets.has('nyOrvaneSession'), SHOWN).toBe(false)
    await expect.poll(() => page().getByRole('button', { name: '使用账号密码登录' }).count(), SHOWN).toBe(1)
    expect(settingsRows(bridge).accentColor).not.toBe('green')

    if (standIn) await signInThroughStandIn(bridge, standIn.origin)
    else storeSignedInSession(bridge, session.localApi)
    await openSettings('数据')
    await dialog().getByRole('button', { name: '导入', exact: true }).click()
    await expect.poll(() => page().evaluate(() => document.documentElement.classList.contains('dark')), SHOWN).toBe(true)
    expect(settingsRows(bridge)).toMatchObject({ theme: 'dark', accentColor: 'green' })
  })
})
