import { chmodSync, mkdirSync, mkdtempSync, readFileSync, rmSync, writeFileSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { openSession, SHOWN, type Session } from './support/browser'
import { buildModuleHarness, mountHarness, type ModuleHarness } from './support/module-harness'
import { standInBuilt, startStandIn, type StandIn } from './support/stand-in'
import { startStaticServer, type StaticServer } from './support/static-server'

// The MCP panel, as the data-engine page embeds it, against the project's
// stand-in local API server: what the page does lands in the server's
// mcp.json and built-in service settings.

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const screenshots = `${webDir}test-results`

let harness: ModuleHarness
let server: StaticServer
let standIn: StandIn
let session: Session
let toolFolder: string

const appFile = () => join(standIn.home, '.lumendesk', 'mcp.json')
const appServers = () => (JSON.parse(readFileSync(appFile(), 'utf8')) as { mcpServers: Record<string, unknown> }).mcpServers
const PRESERVED = { command: 'zotero-mcp', args: [], env: { ZOTERO_LOCAL: 'true' } }

describe.skipIf(!standInBuilt())('MCP panel against the stand-in server', () => {
  beforeAll(async () => {
    harness = await buildModuleHarness('tests/browser/support/mcp-harness.tsx', 'mcp.js')
    server = await startStaticServer(`${webDir}dist`, { '/__harness/': harness.folder })
    mkdirSync(screenshots, { recursive: true })
    // The Zotero tool appears on the server's PATH only when a test puts it there.
    toolFolder = mkdtempSync(join(tmpdir(), 'lumendesk-tools-'))
    standIn = await startStandIn({ pageOrigin: server.origin, env: { PATH: `${toolFolder}:${process.env.PATH ?? '/usr/bin:/bin'}` } })
    session = await openSession({ locale: 'zh-CN', forwardApiTo: standIn.origin })
  })

  afterAll(async () => {
    await session?.close()
    await standIn?.stop()
    await server?.close()
    harness?.remove()
    if (toolFolder) rmSync(toolFolder, { recursive: true, force: true })
  })

  const page = () => session.page
  const card = (name: string) => page().getByRole('article', { name, exact: true })
  const seen = (text: string | RegExp) => expect.poll(() => page().getByText(text).count(), SHOWN).toBeGreaterThan(0)

  async function openPanel() {
    mkdirSync(join(standIn.home, '.lumendesk'), { recursive: true })
    writeFileSync(
      appFile(),
      JSON.stringify({ mcpServers: { lumendesk_zotero: PRESERVED, search: { url: 'https://search.example/mcp' } } }, null, 2),
    )
    await session.startOver(server.origin)
    await openPanelOnly()
    await expect.poll(() => card('search').count(), SHOWN).toBe(1)
  }

  async function openPanelOnly() {
    // The harness is built with the development JSX runtime, and React's
    // files read process.env, which the page does not have.
    await mountHarness(page(), 'mcp.js', undefined, 'development')
    await expect.poll(() => card('tavily').count(), SHOWN).toBe(1)
  }

  it('lists every source but the sandbox and the preserved entry; add, edit, import and delete rewrite mcp.json', async () => {
    await openPanel()
    for (const name of ['semantic-scholar', 'tavily', 'web-of-science', 'springer-link', 'pubmed', 'zotero']) {
      expect(await card(name).count()).toBe(1)
    }
    expect(await card('sandbox').count()).toBe(0)
    expect(await card('lumendesk_zotero').count()).toBe(0)
    await page().screenshot({ path: `${screenshots}/mcp-panel.png` })

    await page().getByRole('button', { name: '添加', exact: true }).click()
    await page().getByRole('menuitem', { name: '直接配置' }).click()
    const dialog = page().getByRole('dialog')
    await dialog.getByLabel('服务名称').fill('files')
    await dialog.getByLabel('命令').fill('npx')
    await dialog.getByRole('button', { name: '添加参数' }).click()
    await dialog.getByLabel('参数 1').fill('@scope/files')
    await dialog.getByRole('button', { name: '添加变量' }).click()
    await dialog.getByRole('button', { name: '添加变量' }).click()
    await dialog.getByLabel('名称', { exact: true }).first().fill('TOKEN')
    // Values are masked until revealed.
    const tokenValue = dialog.getByLabel('TOKEN 值', { exact: true })
    expect(await tokenValue.getAttribute('type')).toBe('password')
    await tokenValue.fill('secret-1')
    await dialog.getByRole('button', { name: '显示 TOKEN 值' }).click()
    expect(await tokenValue.getAttribute('type')).toBe('text')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect.poll(() => appServers().files, SHOWN).toEqual({ command: 'npx', args: ['@scope/files'], env: { TOKEN: 'secret-1' } })
    expect(appServers().lumendesk_zotero).toEqual(PRESERVED)

    // A duplicate name keeps the dialog open and says why.
    await page().getByRole('button', { name: '添加', exact: true }).click()
    await page().getByRole('menuitem', { name: '直接配置' }).click()
    await dialog.getByLabel('服务名称').fill('files')
    await dialog.getByRole('button', { name: '保存' }).click()
    expect(await dialog.count()).toBe(1)
    await expect.poll(() => dialog.getByRole('alert').textContent(), SHOWN).toContain('已存在名为“files”的服务')
    await dialog.getByRole('button', { name: '取消' }).click()

    await card('files').getByRole('button', { name: '配置' }).click()
    await dialog.getByLabel('传输方式').selectOption('sse')
    await dialog.getByLabel('服务地址').fill('https://files.example/sse')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect.poll(() => appServers().files, SHOWN).toEqual({ url: 'https://files.example/sse', type: 'sse' })

    await page().getByRole('button', { name: '添加', exact: true }).click()
    await page().getByRole('menuitem', { name: '通过 JSON 导入' }).click()
    await dialog.getByRole('textbox').fill('not json')
    await dialog.getByRole('button', { name: '导入' }).click()
    expect(await dialog.count()).toBe(1)
    await dialog.getByRole('textbox').fill(JSON.stringify({ search: { url: 'https://search.example/v2' }, notes: { command: 'uvx', args: ['notes'] } }))
    await dialog.getByRole('button', { name: '导入' }).click()
    await expect.poll(() => dialog.count(), SHOWN).toBe(0)
    await expect.poll(() => Object.keys(appServers()), SHOWN).toEqual(['files', 'lumendesk_zotero', 'notes', 'search'])
    expect(appServers().search).toEqual({ url: 'https://search.example/v2' })

    // Deleting asks first; cancelling keeps the server.
    await card('notes').getByRole('button', { name: '更多操作' }).click()
    await page().getByRole('menuitem', { name: '删除服务' }).click()
    await dialog.getByRole('button', { name: '取消' }).click()
    expect(Object.keys(appServers())).toContain('notes')
    await card('notes').getByRole('button', { name: '更多操作' }).click()
    await page().getByRole('menuitem', { name: '删除服务' }).click()
    await dialog.getByRole('button', { name: '删除', exact: true }).click()
    await expect.poll(() => Object.keys(appServers()), SHOWN).toEqual(['files', 'lumendesk_zotero', 'search'])
    expect(await card('tavily').getByRole('button', { name: '更多操作' }).count()).toBe(0)

    await page().getByRole('tab', { name: '设置' }).click()
    await seen(appFile())
    await page().getByRole('switch', { name: '启用 MCP' }).click()
    expect(await page().evaluate(() => (window as unknown as { lastSettings: { mcpEnabled: boolean } }).lastSettings.mcpEnabled)).toBe(false)
  })

  it('imports the usable entries, refuses a broken one visibly, and lists a hand-broken entry with a working dialog', async () => {
    await openPanel()
    const dialog = page().getByRole('dialog')
    // User-added servers are not badged like the built-in services.
    expect(await card('search').locator('.lumen-badge').first().textContent()).toBe('自定义')
    expect(await card('tavily').locator('.lumen-badge').first().textContent()).toBe('内置')

    await page().getByRole('button', { name: '添加', exact: true }).click()
    await page().getByRole('menuitem', { name: '通过 JSON 导入' }).click()
    await dialog.getByRole('textbox').fill('[1]')
    await dialog.getByRole('button', { name: '导入' }).click()
    await expect.poll(() => dialog.getByRole('alert').textContent(), SHOWN).toContain('文本不是 JSON 对象')
    await dialog.getByRole('textbox').fill(JSON.stringify({ mcpServers: { broken: { args: 5, env: 'oops' }, fine: { command: 'uvx' } } }))
    await dialog.getByRole('button', { name: '导入' }).click()
    await expect.poll(() => dialog.getByRole('alert').textContent(), SHOWN).toContain('未导入 broken')
    expect(await dialog.getByRole('alert').textContent()).toContain('已导入：fine')
    await page().screenshot({ path: `${screenshots}/mcp-import-refused.png` })
    await expect.poll(() => appServers().fine, SHOWN).toEqual({ command: 'uvx' })
    expect(appServers().broken).toBeUndefined()
    await dialog.getByRole('button', { name: '取消' }).click()
    expect(await card('broken').count()).toBe(0)

    // An entry broken by hand in the file still opens its dialog.
    const errors: string[] = []
    page().on('pageerror', (error) => errors.push(error.message))
    writeFileSync(appFile(), JSON.stringify({ mcpServers: { handmade: { command: 'npx', args: 5, env: 'oops' } } }))
    await session.startOver(server.origin)
    await openPanelOnly()
    await card('handmade').getByRole('button', { name: '配置' }).click()
    await expect.poll(() => dialog.getByLabel('命令').inputValue(), SHOWN).toBe('npx')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect.poll(() => appServers().handmade, SHOWN).toEqual({ command: 'npx' })
    expect(errors).toEqual([])
  })

  it('keeps a key masked, resends it only when changed, and installs and configures Zotero', async () => {
    await openPanel()
    await expect.poll(() => card('tavily').getByText('API Key 未配置').count(), SHOWN).toBe(1)
    await card('tavily').getByRole('button', { name: '查看计费说明' }).click()
    await seen('免费额度：每月 1,000 个 API 积分。')
    await card('tavily').getByRole('button', { name: '收起计费说明' }).click()

    await card('tavily').getByRole('button', { name: '配置' }).click()
    const dialog = page().getByRole('dialog')
    const key = dialog.getByLabel('API 密钥', { exact: true })
    expect(await key.getAttribute('type')).toBe('password')
    await key.fill('tvly-secret')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect.poll(() => card('tavily').getByText('API Key 已配置').count(), SHOWN).toBe(1)

    const posts = () => session.api.filter((request) => request.method === 'POST' && request.path === '/mcp/builtin-config/tavily').length
    expect(posts()).toBe(1)
    await card('tavily').getByRole('button', { name: '配置' }).click()
    await expect.poll(() => key.inputValue(), SHOWN).toBe('tvly-secret')
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect.poll(() => dialog.count(), SHOWN).toBe(0)
    expect(posts()).toBe(1)

    await card('zotero').getByRole('button', { name: '配置' }).click()
    await seen('zotero-mcp 未安装')
    expect(await dialog.getByLabel('命令').inputValue()).toBe('zotero-mcp')
    await dialog.getByRole('button', { name: '安装', exact: true }).click()
    await seen(/pipx install zotero-mcp-server/)
    const tool = join(toolFolder, 'zotero-mcp')
    writeFileSync(tool, '#!/bin/sh\nexit 0\n')
    chmodSync(tool, 0o755)
    await dialog.getByRole('button', { name: '安装', exact: true }).click()
    await seen('zotero-mcp 已安装')
    await expect.poll(() => dialog.getByLabel('命令').inputValue(), SHOWN).toBe(tool)

    await dialog.getByRole('button', { name: 'Web API 模式' }).click()
    await dialog.getByLabel('API 密钥', { exact: true }).fill(' zkey ')
    await dialog.getByRole('button', { name: '保存' }).click()
    await seen('Web API 模式需要同时填写 API Key 和文献库 ID。')
    await dialog.getByPlaceholder('1234567').fill(' 42 ')
    await page().screenshot({ path: `${screenshots}/mcp-zotero-dialog.png` })
    await dialog.getByRole('button', { name: '保存' }).click()
    await expect.poll(() => dialog.count(), SHOWN).toBe(0)
    expect(appServers().lumendesk_zotero).toEqual({
      command: tool,
      args: [],
      env: { ZOTERO_LOCAL: 'false', ZOTERO_API_KEY: 'zkey', ZOTERO_LIBRARY_ID: '42', ZOTERO_LIBRARY_TYPE: 'user' },
    })
    expect(Object.keys(appServers())).toContain('search')
  })
})
