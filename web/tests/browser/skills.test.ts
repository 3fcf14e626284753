import { mkdirSync } from 'node:fs'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { installFakeSkillsHost, registryEntry, type FakeSkillsHost } from '../../src/test/fake-skills-host'
import { openSession, settingsRows, SHOWN, type Session } from './support/browser'
import { startStaticServer, type StaticServer } from './support/static-server'

// The skills page in Chromium: the installed list, the private
// configuration, the hub, upgrades and imports, against the fake host's
// skills commands and the routed account service.

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const screenshots = `${webDir}test-results`

let server: StaticServer
let session: Session
let host: FakeSkillsHost

beforeAll(async () => {
  server = await startStaticServer(`${webDir}dist`)
  mkdirSync(screenshots, { recursive: true })
  session = await openSession({ locale: 'zh-CN' })
})

afterAll(async () => {
  await session?.close()
  await server?.close()
})

const page = () => session.page
const card = (code: string) => page().locator(`[data-skill-code="${code}"]`)
const seen = (text: string | RegExp) => expect.poll(() => page().getByText(text).count(), SHOWN).toBeGreaterThan(0)
const commands = (name: string) => session.bridge!.calls.filter((call) => call.command === name)

const hubEntry = (code: string, name: string, version: string, extra: Record<string, unknown> = {}) => ({
  id: `hub-${code}`,
  skill_code: code,
  name,
  description: `${name}的仓库介绍`,
  version,
  tags: ['research'],
  package_url: `https://hub.example/${code}.zip`,
  ...extra,
})

async function openSkills(skills = DEFAULT_SKILLS, hub: unknown[] = []) {
  await session.startOver(server.origin)
  host = installFakeSkillsHost(session.bridge!, skills.map((skill) => ({ ...skill })))
  session.localApi.hubSkills = hub
  await page().goto(server.origin + '/skills')
  await expect.poll(() => page().getByText('正在加载注册表…').count(), SHOWN).toBe(0)
}

const DEFAULT_SKILLS = [
  registryEntry('skill-creator', { name: 'skill-creator', isPinned: true, tags: ['core'], description: '创建新技能' }),
  registryEntry('reading-notes', { name: '阅读笔记', description: '整理论文笔记', tags: ['notes'], category: 'research' }),
  registryEntry('mailer', { name: '邮件助手', status: 'inactive', description: '发送邮件' }),
  registryEntry('broken-one', { name: '损坏技能', status: 'broken' }),
]

describe('installed skills page', () => {
  it('lists, filters, switches and uses skills', async () => {
    await openSkills()
    // The first listing may still be on its way when the loading text has not shown yet.
    await expect.poll(() => page().getByTestId('skills-count').textContent(), SHOWN).toBe('4 / 4')
    // The core skill shows neither status nor tags, and cannot be uninstalled.
    expect(await card('skill-creator').getByText('core').count()).toBe(0)
    expect(await card('skill-creator').getByRole('button', { name: '卸载' }).count()).toBe(0)
    expect(await card('reading-notes').getByText('已启用').count()).toBe(1)
    expect(await card('broken-one').getByRole('switch').isDisabled()).toBe(true)
    await page().screenshot({ path: `${screenshots}/skills-installed.png` })

    await page().getByLabel('显示已禁用技能').uncheck()
    expect(await page().getByTestId('skills-count').textContent()).toBe('3 / 4')
    await page().getByLabel('显示已禁用技能').check()
    await page().getByPlaceholder('搜索已安装技能').fill('  论文 ')
    await expect.poll(() => page().locator('[data-skill-code]').count(), SHOWN).toBe(1)
    await page().getByPlaceholder('搜索已安装技能').fill('')

    await page().getByRole('switch', { name: '邮件助手 启用开关' }).click()
    await expect.poll(() => card('mailer').getByText('已启用').count(), SHOWN).toBe(1)
    expect(commands('set_installed_skill_status').at(-1)?.args).toEqual({ skillCode: 'mailer', nextStatus: 'active' })
    // A plain command text is not shown for a failed switch.
    host.failNext.set('set_installed_skill_status', 'registry is locked')
    await page().getByRole('switch', { name: '邮件助手 启用开关' }).click()
    await seen('切换技能状态失败，请稍后重试')
    expect(await card('mailer').getByText('已启用').count()).toBe(1)

    // The card opens the details; its buttons do not.
    await card('reading-notes').getByRole('heading').click()
    await seen('这里展示的是已安装技能的本地元数据信息，不是 SKILL.md 正文。')
    await page().keyboard.press('Escape')

    await card('reading-notes').getByRole('button', { name: '使用' }).click()
    await expect.poll(() => new URL(page().url()).pathname, SHOWN).toBe('/task')
    const taskId = new URL(page().url()).searchParams.get('taskId')!
    expect(taskId).toMatch(/^[A-Za-z0-9_-]{10}-task-01$/)
    const state = await page().evaluate(() => (history.state as { usr: Record<string, unknown> }).usr)
    expect(state).toMatchObject({ sessionId: taskId.slice(0, 10), taskIndex: 1 })
    expect(state.draftPrompt).toContain('请使用技能「阅读笔记」协助我完成任务。')

    await page().goBack()
    await expect.poll(() => card('skill-creator').count(), SHOWN).toBe(1)
    await card('skill-creator').getByRole('button', { name: '使用' }).click()
    await expect.poll(() => new URL(page().url()).pathname, SHOWN).toBe('/task')
    expect(await page().evaluate(() => (history.state as { usr: Record<string, unknown> }).usr)).toMatchObject({
      draftPrompt: '使用 skill-creator 帮我创建技能，要求如下：',
      refreshSkillsRegistryOnComplete: true,
      newSkillSourceType: 'self_created',
    })
  })

  it('uninstalls, shows a native refusal in the dialog, and inspects and repairs the registry', async () => {
    await openSkills([
      ...DEFAULT_SKILLS,
      registryEntry('guarded', { name: '受保护技能', isBaseSkill: true }),
    ])
    await card('reading-notes').getByRole('button', { name: '卸载' }).click()
    await seen('确认卸载技能')
    await page().getByRole('button', { name: '确认卸载' }).click()
    await seen('已卸载技能：阅读笔记')
    expect(await card('reading-notes').count()).toBe(0)

    // The registry pins what the list did not show as pinned.
    host.skills.find((skill) => skill.code === 'guarded')!.isPinned = true
    await card('guarded').getByRole('button', { name: '卸载' }).click()
    await seen('这是基础 Skill，卸载后相关能力会缺失，但仍可稍后从仓库重装。')
    await page().getByRole('button', { name: '确认卸载' }).click()
    await seen('Skill guarded is pinned and cannot be uninstalled')
    expect(await page().getByRole('dialog').count()).toBe(1)
    await page().getByRole('button', { name: '取消' }).click()

    host.consistency = {
      checkedAt: '2026-12-15T00:00:00Z',
      isConsistent: false,
      canRepair: true,
      scannedSkillCount: 4,
      registrySkillCount: 5,
      issues: [{ severity: 'error', skillCode: 'ghost', message: 'Registry entry has no folder', path: '/home/tester/.lumendesk/skills/ghost' }],
    }
    await page().getByRole('button', { name: '检查一致性' }).click()
    await seen('发现 1 个问题')
    await seen('Registry entry has no folder')
    await page().getByRole('button', { name: '修复 registry' }).click()
    await seen('已修复 registry，处理了 1 个问题。')
    await seen('状态正常')
    host.failNext.set('repair_installed_skills_registry', 'Registry file is read-only')
    await page().getByRole('button', { name: '修复 registry' }).click()
    await seen('修复 registry 失败，请稍后重试')
  })

  it('initialises and saves a private configuration', async () => {
    await openSkills()
    host.privateConfigs.set('mailer', {
      initialised: false,
      values: {},
      files: [
        { file: 'account.json', label: '账号', fields: [{ path: 'user', label: '用户名', example: 'ada' }, { path: 'server', label: '服务器' }] },
        { file: 'signature.yaml', label: '签名', fields: [{ path: 'text', label: '签名文字' }] },
      ],
    })
    await page().reload()
    await seen('有 1 个技能待配置')
    expect(await card('mailer').getByRole('button', { name: '使用' }).isDisabled()).toBe(true)
    await card('mailer').getByRole('button', { name: '配置', exact: true }).click()
    await seen('已初始化 2 个本地配置文件。')
    await page().getByLabel('用户名').fill('ada')
    await page().getByRole('button', { name: /签名/ }).click()
    await page().getByLabel('签名文字').fill('unsaved')
    await page().getByRole('button', { name: /账号/ }).click()
    await page().getByRole('button', { name: '保存配置' }).click()
    // The result is said in the dialog itself, not only behind it.
    await expect.poll(() => page().getByRole('dialog').getByText('配置已保存，但仍有字段待补全。').count(), SHOWN).toBe(1)
    expect(commands('save_installed_skill_private_config_form').at(-1)?.args).toEqual({
      skillCode: 'mailer',
      values: [
        { file: 'account.json', path: 'user', value: 'ada' },
        { file: 'account.json', path: 'server', value: '' },
      ],
    })
    // The other file's unsaved edit gave way to the saved values.
    await page().getByRole('button', { name: /签名/ }).click()
    expect(await page().getByLabel('签名文字').inputValue()).toBe('')
    await page().getByLabel('签名文字').fill('Ada')
    await page().getByRole('button', { name: '保存配置' }).click()
    await expect.poll(() => page().getByRole('dialog').getByText('配置已保存，但仍有字段待补全。').count(), SHOWN).toBe(1)
    await page().getByRole('button', { name: /账号/ }).click()
    await page().getByLabel('服务器').fill('mail.example')
    await page().getByRole('button', { name: '保存配置' }).click()
    await seen('配置已保存并通过校验。')
    await page().getByRole('button', { name: '取消' }).click()
    await expect.poll(() => card('mailer').getByText('已就绪').count(), SHOWN).toBeGreaterThan(0)
  })

  it('shows on its card that a skill\'s Python requirements failed to install, and why', async () => {
    await openSkills()
    session.bridge!.files.put(
      '/home/tester/.lumendesk/skill-requirements.json',
      JSON.stringify({ failures: { 'reading-notes': 'ERROR: No matching distribution found for nosuchpkg==9.9' } }),
    )
    await page().reload()
    const failure = card('reading-notes').getByTestId('requirement-failure')
    await expect.poll(() => failure.textContent(), SHOWN).toContain('No matching distribution found for nosuchpkg==9.9')
    expect(await failure.textContent()).toContain('此技能可能无法正常工作')
    expect(await card('mailer').getByTestId('requirement-failure').count()).toBe(0)
    await card('reading-notes').screenshot({ path: `${screenshots}/skill-requirement-failure.png` })
  })
})

describe('skill hub, upgrades and imports', () => {
  it('installs from the hub and marks the entry installed; a name match counts as installed', async () => {
    await openSkills(DEFAULT_SKILLS, [
      hubEntry('citation-check', '引文核对', '1.2.0'),
      hubEntry('notes-v2', ' 阅读笔记 ', '2.0.0'),
      hubEntry('no-package', '无包技能', '1.0.0', { package_url: '' }),
    ])
    host.packages.set('https://hub.example/citation-check.zip', { skillCode: 'citation-check', skillName: '引文核对', version: '1.2.0' })
    await page().getByRole('tab', { name: '技能仓库' }).click()
    const hubCard = (code: string) => page().locator(`[data-hub-skill-code="${code}"]`)
    await expect.poll(() => page().getByTestId('hub-count').textContent(), SHOWN).toBe('3 / 3，已安装 1')
    expect(await hubCard('no-package').getByRole('button', { name: '安装' }).isDisabled()).toBe(true)

    let release!: () => void
    host.remoteGate = new Promise<void>((resolve) => (release = resolve))
    await hubCard('citation-check').getByRole('button', { name: '安装' }).click()
    await expect.poll(() => hubCard('citation-check').getByRole('button', { name: '安装中…' }).count(), SHOWN).toBe(1)
    // The rest of the panel stays usable during the download.
    await page().getByPlaceholder('搜索技能仓库').fill('引文')
    await expect.poll(() => page().getByTestId('hub-count').textContent(), SHOWN).toBe('1 / 3')
    release()
    await seen('已安装技能：引文核对')
    await expect.poll(() => hubCard('citation-check').getByRole('button', { name: '已安装' }).count(), SHOWN).toBe(1)
    expect(commands('install_remote_skill')[0].args).toEqual({ packageUrl: 'https://hub.example/citation-check.zip', expectedVersion: '1.2.0' })

    await page().getByRole('tab', { name: '设置' }).click()
    await page().getByRole('switch', { name: '技能' }).click()
    await expect.poll(() => settingsRows(session.bridge).skillsEnabled, SHOWN).toBe(false)
  })

  it('upgrades and reinstalls from the hub and retries a failed check', async () => {
    await openSkills([...DEFAULT_SKILLS, registryEntry('missing-one', { name: '缺失技能', status: 'missing' })], [
      hubEntry('reading-notes', '阅读笔记', '1.10.0'),
      hubEntry('broken-one', '损坏技能', '1.0.0'),
      hubEntry('missing-one', '缺失技能', '1.0.0'),
      hubEntry('mailer', '邮件助手', '9.0.0', { min_client_version: '1.7.0' }),
    ])
    for (const [code, name, version] of [
      ['reading-notes', '阅读笔记', '1.10.0'],
      ['broken-one', '损坏技能', '1.0.0'],
      ['missing-one', '缺失技能', '1.0.0'],
    ]) {
      host.packages.set(`https://hub.example/${code}.zip`, { skillCode: code, skillName: name, version })
    }
    await expect.poll(() => card('reading-notes').getByText('可升级').count(), SHOWN).toBe(1)
    expect(await card('mailer').getByText('版本不兼容').count()).toBe(1)
    expect(await card('skill-creator').getByText('仓库无此技能').count()).toBe(1)
    expect(await card('broken-one').getByText('可重装').count()).toBe(1)

    let release!: () => void
    host.remoteGate = new Promise<void>((resolve) => (release = resolve))
    await card('reading-notes').getByRole('button', { name: '升级' }).click()
    await expect.poll(() => card('reading-notes').getByRole('button', { name: '处理中…' }).count(), SHOWN).toBe(1)
    expect(await card('reading-notes').getByRole('switch').isDisabled()).toBe(true)
    // Other cards stay usable meanwhile.
    await page().getByRole('switch', { name: '邮件助手 启用开关' }).click()
    await expect.poll(() => card('mailer').getByText('已启用').count(), SHOWN).toBe(1)
    release()
    host.remoteGate = null
    await seen('已更新技能：阅读笔记')
    await expect.poll(() => card('reading-notes').getByText('最新版').count(), SHOWN).toBe(1)
    expect(commands('install_remote_skill')[0].args).toEqual({ packageUrl: 'https://hub.example/reading-notes.zip', expectedVersion: '1.10.0' })

    // A failed reinstall marks every check failed; broken and missing skills
    // that the last good list had can still be reinstalled.
    host.failNext.set('install_remote_skill', 'Package signature does not match')
    await card('broken-one').getByRole('button', { name: '重装' }).click()
    await seen('Package signature does not match')
    await expect.poll(() => card('reading-notes').getByText('检查失败').count(), SHOWN).toBe(1)
    expect(await card('missing-one').getByText('可重装').count()).toBe(1)
    await card('reading-notes').getByRole('button', { name: '重试检查' }).click()
    await expect.poll(() => card('reading-notes').getByText('最新版').count(), SHOWN).toBe(1)
    await card('missing-one').getByRole('button', { name: '重装' }).click()
    await seen('已重装技能：缺失技能')
    await expect.poll(() => card('missing-one').getByText('已启用').count(), SHOWN).toBe(1)

    // Without the hub every skill offers a new check, with or without a package.
    await page().route('**/ny-orvane/skills/available', (route) => route.fulfill({ status: 503, body: 'Service Unavailable' }))
    await page().reload()
    await expect.poll(() => card('skill-creator').getByText('检查失败').count(), SHOWN).toBe(1)
    expect(await card('skill-creator').getByRole('button', { name: '重试检查' }).isEnabled()).toBe(true)
    await page().unroute('**/ny-orvane/skills/available')
    await card('skill-creator').getByRole('button', { name: '重试检查' }).click()
    await expect.poll(() => card('skill-creator').getByText('仓库无此技能').count(), SHOWN).toBe(1)
  })

  it('imports a ZIP with a conflict, renames it, re-checks and installs it first in the list', async () => {
    await openSkills()
    host.sources.set('/home/tester/Downloads/notes.zip', {
      skillCode: 'reading-notes',
      skillName: '阅读笔记（新版）',
      score: 35,
      level: 'medium',
      summary: '发现 1 个需要注意的脚本。',
      securityFindings: [{ severity: 'warn', code: 'net', file: 'run.py', line: 3, message: 'Script opens a network connection', evidence: 'urllib.request.urlopen(url)' }],
      completenessIssues: [{ severity: 'warn', code: 'doc', file: 'SKILL.md', line: 1, message: 'No description' }],
    })
    await page().getByRole('button', { name: '导入' }).click()
    host.dialogAnswers.push(null)
    await page().getByRole('button', { name: '选择 ZIP' }).click()
    await expect.poll(() => host.dialogCalls.length, SHOWN).toBe(1)
    expect(host.dialogCalls[0]).toEqual({ directory: false, multiple: false, title: '选择技能 ZIP', filters: [{ name: 'Zip Archive', extensions: ['zip'] }] })
    expect(await page().getByText('风险分').count()).toBe(0)

    host.dialogAnswers.push('/home/tester/Downloads/broken.zip')
    await page().getByRole('button', { name: '选择 ZIP' }).click()
    await seen('这个技能安装包结构不正确，暂时无法安装。请联系技能发布方修复后再试。')

    host.dialogAnswers.push('/home/tester/Downloads/notes.zip')
    await page().getByRole('button', { name: '选择 ZIP' }).click()
    await seen('风险分: 35')
    await seen('已存在技能: 阅读笔记 · 状态: active')
    await seen('[warn] Script opens a network connection')
    await seen('SKILL.md:1')
    const dialog = page().getByRole('dialog')
    expect(await dialog.getByRole('button', { name: '安装', exact: true }).isDisabled()).toBe(true)
    await page().screenshot({ path: `${screenshots}/skills-import-conflict.png` })

    await dialog.getByLabel('新的 skill code').fill('Bad Code')
    await dialog.getByRole('button', { name: '改名后重检' }).click()
    await seen('Invalid skill code: Bad Code')
    await dialog.getByLabel('新的 skill code').fill('  reading-notes-2 ')
    await dialog.getByRole('button', { name: '改名后重检' }).click()
    await expect.poll(() => dialog.getByText('reading-notes-2 · zip').count(), SHOWN).toBe(1)
    expect(await dialog.getByText(/已存在技能/).count()).toBe(0)
    await dialog.getByRole('button', { name: '安装', exact: true }).click()
    await seen('已导入技能：阅读笔记（新版）')
    await expect.poll(() => page().locator('[data-skill-code]').first().getAttribute('data-skill-code'), SHOWN).toBe('reading-notes-2')
    expect(await card('reading-notes-2').getByText('刚导入').count()).toBe(1)
    expect(commands('install_skill_import').at(-1)?.args).toEqual({ importToken: 'import-2', replaceExisting: false })
    // The installed staging went with the install: nothing to discard.
    expect(commands('discard_skill_import_preview')).toEqual([])
  })

  it('drops the staged copy of a preview that is replaced or closed', async () => {
    await openSkills()
    for (const name of ['one', 'two']) host.sources.set(`/home/tester/Downloads/${name}.zip`, { skillCode: `skill-${name}`, skillName: name })
    const discarded = () => commands('discard_skill_import_preview').map((call) => call.args)
    await page().getByRole('button', { name: '导入' }).click()
    host.dialogAnswers.push('/home/tester/Downloads/one.zip')
    await page().getByRole('button', { name: '选择 ZIP' }).click()
    await expect.poll(() => page().getByRole('dialog').getByText('skill-one · zip').count(), SHOWN).toBe(1)
    host.dialogAnswers.push('/home/tester/Downloads/two.zip')
    await page().getByRole('button', { name: '选择 ZIP' }).click()
    await expect.poll(() => page().getByRole('dialog').getByText('skill-two · zip').count(), SHOWN).toBe(1)
    expect(discarded()).toEqual([{ importToken: 'import-1' }])
    await page().keyboard.press('Escape')
    await expect.poll(() => discarded().length, SHOWN).toBe(2)
    expect(discarded()[1]).toEqual({ importToken: 'import-2' })
  })
})
