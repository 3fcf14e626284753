import { describe, expect, it } from 'vitest'
import type { HubSkill, InstalledSkill, SkillPrivateConfigForm, SkillRegistryEntry } from '../api/types'
import { registryEntry as entry } from '../../../test/fake-skills-host'
import { describeSkillError, errorObjectText, errorText } from './error-text'
import { buildUseSkillPrompt, filterSkills, type SkillFilters } from './installed-skills'
import { buildSaveValues, formDraftValues, isSecretField, privateConfigBadge } from './private-config'
import { compareVersions, computeRemoteVersionStatus, remoteBadge, resolvePackageUrl } from './remote-version'

const installed = (code: string, extra: Partial<SkillRegistryEntry> = {}): InstalledSkill => ({
  ...entry(code, extra),
  remoteVersionStatus: 'checking',
  remoteVersion: null,
  remoteMinClientVersion: null,
  remotePackageUrl: null,
})

describe('filterSkills', () => {
  const skills = [
    installed('alpha', { name: 'Alpha', status: 'inactive', privateConfig: { required: true, status: 'missing' } }),
    installed('beta', { name: 'Beta', description: 'Reads PDF files', privateConfig: { required: true, status: 'ready' } }),
    installed('gamma', { name: 'Gamma', category: 'Writing', privateConfig: { required: true, status: 'invalid' } }),
    installed('delta', { name: 'Delta', version: '3.2.1' }),
  ]
  const base: SkillFilters = { searchQuery: '', showInactive: true, showConfigIssuesOnly: false, recentlyImportedSkillCode: null }
  const codes = (filters: Partial<SkillFilters>) =>
    filterSkills(skills, { ...base, ...filters }).map((skill) => skill.code)

  it.each([
    ['everything by default', {}, ['alpha', 'beta', 'gamma', 'delta']],
    ['hides inactive skills', { showInactive: false }, ['beta', 'gamma', 'delta']],
    ['keeps configuration issues only', { showConfigIssuesOnly: true }, ['alpha', 'gamma']],
    ['needs both filters to pass', { showInactive: false, showConfigIssuesOnly: true }, ['gamma']],
    ['searches the description, trimmed and case-blind', { searchQuery: '  pdf ' }, ['beta']],
    ['searches category and version', { searchQuery: 'writing' }, ['gamma']],
    ['searches the version', { searchQuery: '3.2' }, ['delta']],
    ['puts the recently imported skill first', { recentlyImportedSkillCode: 'gamma' }, ['gamma', 'alpha', 'beta', 'delta']],
  ])('%s', (_name, filters, expected) => {
    expect(codes(filters)).toEqual(expected)
  })
})

describe('error texts', () => {
  it.each([
    [new Error('boom'), 'boom'],
    [new Error('   '), 'fallback'],
    ['native text', 'native text'],
    ['  ', 'fallback'],
    [{ message: 'object message' }, 'object message'],
    [{ error: 'object error' }, 'fallback'],
    [null, 'fallback'],
  ])('errorText(%j)', (error, expected) => {
    expect(errorText(error, 'fallback')).toBe(expected)
  })

  it('describeSkillError also reads `error` and names a package without a skill root', () => {
    expect(describeSkillError({ error: 'object error' }, 'fallback')).toBe('object error')
    expect(describeSkillError({ message: ' ', error: 'second' }, 'fallback')).toBe('second')
    expect(describeSkillError(undefined, 'fallback')).toBe('fallback')
    expect(describeSkillError('Unable to locate a valid skill root in /tmp/x.zip', 'fallback')).toMatch(/Skill package is invalid|安装包结构不正确/)
  })

  it('errorObjectText leaves a plain command text to the console', () => {
    expect(errorObjectText('registry refused', 'fallback')).toBe('fallback')
    expect(errorObjectText(new Error('broken'), 'fallback')).toBe('broken')
  })
})

describe('buildUseSkillPrompt', () => {
  it('lists the skill and ends with the line the user completes', () => {
    expect(buildUseSkillPrompt({ name: '阅读笔记', code: 'reading-notes', description: '', category: null, version: '1.0.0' })).toBe(
      [
        '请使用技能「阅读笔记」协助我完成任务。',
        '',
        '当前技能信息：',
        '- 名称：阅读笔记',
        '- Code：reading-notes',
        '- 描述：暂无描述',
        '- 分类：未分类',
        '- 版本：1.0.0',
        '',
        '我的具体需求如下：',
      ].join('\n'),
    )
  })
})

describe('private configuration drafts', () => {
  const form: SkillPrivateConfigForm = {
    skillCode: 'mailer',
    selectedFile: 'account.json',
    privateConfig: { required: true, status: 'missing' },
    files: [
      { file: 'account.json', label: 'Account', fields: [{ path: 'user', label: 'User', value: 'ada' }, { path: 'token', label: 'Token', value: '' }] },
      { file: 'server.yaml', label: 'Server', fields: [{ path: 'host', label: 'Host', value: 'mail.example' }] },
    ],
  }

  it('builds the draft of every file and saves one file in the form order, a missing draft as empty text', () => {
    const draft = formDraftValues(form)
    expect(draft).toEqual({ 'account.json:user': 'ada', 'account.json:token': '', 'server.yaml:host': 'mail.example' })
    delete draft['account.json:user']
    draft['account.json:token'] = 'secret'
    draft['server.yaml:host'] = 'edited'
    expect(buildSaveValues(form, 'account.json', draft)).toEqual([
      { file: 'account.json', path: 'user', value: '' },
      { file: 'account.json', path: 'token', value: 'secret' },
    ])
    expect(buildSaveValues(form, 'nope.json', draft)).toEqual([])
  })

  it.each([
    ['ready', '已就绪', '编辑配置'],
    ['missing', '待配置', '配置'],
    ['invalid', '配置异常', '修复配置'],
    ['not_required', '无需配置', null],
  ])('badge of %s', (status, text, action) => {
    expect(privateConfigBadge({ required: true, status })).toMatchObject({ text, action })
  })
})

describe('versions and remote status', () => {
  it.each([
    ['2.0', '1.9.9', 1],
    ['1.10', '1.9', 1],
    ['1.2', '1.2.0', 0],
    ['1.2.0', '1.2.1', -1],
    ['2rc1', '2', 0],
    ['beta', '0', 0],
    [' 3', '2', 1],
  ])('compareVersions(%s, %s) has the sign %i', (a, b, sign) => {
    expect(Math.sign(compareVersions(a, b))).toBe(sign)
  })

  it.each([
    [{ meta: { signed_package_url: 'https://s', download_url: 'https://d' }, package_url: 'https://p' }, 'https://s'],
    [{ meta: { downloadUrl: 'https://d' }, package_url: 'https://p' }, 'https://d'],
    [{ meta: { signedPackageUrl: '' }, package_url: 'https://p' }, 'https://p'],
    [{ meta: { signed_package_url: 42 }, package_url: '' }, null],
    [{}, null],
  ])('resolvePackageUrl(%j)', (fields, expected) => {
    expect(resolvePackageUrl({ id: 1, skill_code: 'x', name: 'x', ...fields } as HubSkill)).toBe(expected)
  })

  const hub = (code: string, fields: Partial<HubSkill>): [string, HubSkill] => [
    code,
    { id: code, skill_code: code, name: code, package_url: `https://hub/${code}.zip`, ...fields },
  ]
  const hubMap = new Map([
    hub('newer', { version: '2.0' }),
    hub('tens', { version: '1.10' }),
    hub('same', { version: '1.2' }),
    hub('future', { version: '9.0', min_client_version: '1.7.0' }),
    hub('future-meta', { version: '9.0', meta: { min_client_version: '1.7.0' } }),
    hub('broken', { version: '1.0.0' }),
    hub('broken-future', { version: '1.0.0', min_client_version: '1.7.0' }),
    hub('no-version', {}),
  ])
  const skills = [
    entry('newer', { version: '1.9.9' }),
    entry('tens', { version: '1.9' }),
    entry('same', { version: '1.2.0' }),
    entry('future', { version: '1.0' }),
    entry('future-meta', { version: '1.0' }),
    entry('broken', { status: 'broken' }),
    entry('broken-future', { status: 'missing' }),
    entry('no-version', { version: '1.0' }),
    entry('unknown'),
  ]

  it('compares every skill with its hub entry', () => {
    const result = computeRemoteVersionStatus(skills, hubMap, 'ready')
    expect(Object.fromEntries(result.map((skill) => [skill.code, skill.remoteVersionStatus]))).toEqual({
      newer: 'upgradable',
      tens: 'upgradable',
      same: 'latest',
      future: 'incompatible',
      'future-meta': 'incompatible',
      broken: 'upgradable',
      'broken-future': 'incompatible',
      'no-version': 'latest',
      unknown: 'not_found',
    })
    const broken = result.find((skill) => skill.code === 'broken')!
    expect(remoteBadge(broken)).toEqual({ text: '可重装', tone: 'amber', action: '重装' })
    expect(broken.remotePackageUrl).toBe('https://hub/broken.zip')
    expect(result.find((skill) => skill.code === 'unknown')).toMatchObject({ remoteVersion: null, remotePackageUrl: null })
  })

  it('after a failed check offers a retry everywhere, except a reinstall of what the last good list had', () => {
    const result = computeRemoteVersionStatus(skills, hubMap, 'failed')
    const byCode = Object.fromEntries(result.map((skill) => [skill.code, remoteBadge(skill).action]))
    expect(byCode).toMatchObject({ newer: '重试检查', unknown: '重试检查', broken: '重装' })
    expect(computeRemoteVersionStatus([entry('x')], new Map(), 'failed')[0].remoteVersionStatus).toBe('check_failed')
  })
})

describe('secret fields', () => {
  it.each([
    [{ path: 'openai.api_key', label: 'API Key' }, true],
    [{ path: 'auth.token', label: '访问凭据' }, true],
    [{ path: 'db.pass', label: '数据库密码' }, true],
    [{ path: 'client_secret', label: 'Client' }, true],
    [{ path: 'api.key', label: 'Key' }, true],
    [{ path: 'service', label: 'Access key' }, true],
    [{ path: 'server.base_url', label: '服务地址' }, false],
    [{ path: 'model', label: 'Model name' }, false],
  ])('%j is masked: %s', (field, secret) => {
    expect(isSecretField(field)).toBe(secret)
  })
})
