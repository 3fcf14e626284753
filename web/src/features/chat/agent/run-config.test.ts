import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { resetPage } from '../../../test/native'
import { saveRemoteBootstrapCache } from '../../../services/account-session/account-credentials'
import type { BootstrapModels } from '../../../services/account-session/types'
import { createDefaultSettings, type Settings } from '../../../services/settings/model'
import { saveSettings } from '../../../services/settings/store'
import {
  getConversationAccessError,
  getCurrentAppName,
  getGenImageConfig,
  getMcpConfig,
  getModelConfig,
  getSandboxConfig,
  getSkillsConfig,
  resolveGenTextConfig,
} from './run-config'

const KEY = 'sk-run-config-sentinel'

const models = (overrides: Partial<BootstrapModels> = {}): BootstrapModels => ({
  base_url: ' https://models.example/v1 ',
  vendor: { vendor_code: 'lumen', api_config: '{"anthropic_base_url":"https://claude.example/v1/messages"}' },
  groups: {
    text: [{ model_code: 'lumen-text' }, { model_code: 'c-1', model_name: 'Claude Haiku' }],
    image: [{ model_code: 'img-a' }, { model_code: 'img-b' }],
  },
  tokens: [{ api_key: ` ${KEY} `, groups: { text: [{ model_code: 'c-1' }, { model_code: 'lumen-text' }], image: [{ model_code: 'img-b' }] } }],
  ...overrides,
})

function setUp(bootstrap: BootstrapModels | null, settings: Partial<Settings> = {}) {
  void saveRemoteBootstrapCache(bootstrap ? { fetchedAt: 0, stale: false, data: { models: bootstrap } } : null)
  saveSettings({ ...createDefaultSettings(), ...settings })
}

let logged: unknown[][]

beforeEach(() => {
  logged = []
  for (const method of ['log', 'info', 'warn', 'error'] as const) {
    vi.spyOn(console, method).mockImplementation((...args: unknown[]) => void logged.push(args))
  }
})

afterEach(async () => {
  // No line of any test here names the key.
  expect(JSON.stringify(logged)).not.toContain(KEY.trim())
  await resetPage()
})

const lineStarts = () => logged.map((args) => String(args[0]))

describe('conversation access and the agent model', () => {
  it('refuses without a bootstrap or text models', () => {
    const refusal = { code: 'CONFIG_MODEL_NOT_CONFIGURED', category: 'configuration', retryable: false, userMessageKey: 'modelNotConfigured' }
    setUp(null)
    expect(getConversationAccessError()).toEqual(refusal)
    setUp(models({ groups: { text: [] } }))
    expect(getConversationAccessError()).toEqual(refusal)
  })

  it('picks the Claude model by name, its key and the Claude base address', () => {
    setUp(models())
    expect(getConversationAccessError()).toBeNull()
    expect(getModelConfig()).toEqual({ apiKey: ` ${KEY} `, baseUrl: 'https://claude.example', model: 'c-1' })
  })

  it('has no agent model without a Claude model, and still allows the conversation', () => {
    setUp(models({ groups: { text: [{ model_code: 'lumen-text' }] } }))
    expect(getModelConfig()).toBeNull()
    expect(getConversationAccessError()).toBeNull()
    expect(lineStarts()).toContain('[config] No authorized Claude-compatible remote model or Claude Code endpoint available for agent runtime')
  })
})

describe('switches', () => {
  it('builds sandbox, skills and MCP members from the settings', () => {
    setUp(models(), { skillsPath: '/opt/skills', mcpConfigPath: '' })
    expect(getSandboxConfig()).toEqual({ enabled: true, provider: 'native', apiEndpoint: 'http://localhost:2620' })
    expect(getSkillsConfig()).toEqual({ enabled: true, userDirEnabled: true, appDirEnabled: true, skillsPath: '/opt/skills' })
    expect(getMcpConfig()).toEqual({ enabled: true, userDirEnabled: true, appDirEnabled: true })
  })

  it('counts a missing switch as on and leaves out what is switched off', () => {
    const settings = { ...createDefaultSettings(), skillsAppDirEnabled: false, mcpEnabled: false, sandboxEnabled: false } as Partial<Settings>
    delete settings.skillsEnabled
    setUp(models(), settings)
    expect(getSkillsConfig()).toEqual({ enabled: true, userDirEnabled: true, appDirEnabled: false })
    expect(getMcpConfig()).toBeNull()
    expect(getSandboxConfig()).toBeNull()
    expect(lineStarts()).toContain('[config] MCP disabled globally')
  })

  it.each([
    ['zh-CN', ' 研读 ', '', '研读'],
    ['zh-CN', '  ', '', '知微研读'],
    ['en-US', '', ' Reader ', 'Reader'],
    ['en-US', '研读', '', 'Lumendesk'],
    ['', '', '', '知微研读'],
  ] as const)('app name in %j with %j / %j is %j', (language, appNameZh, appNameEn, name) => {
    setUp(models(), { language, appNameZh, appNameEn })
    expect(getCurrentAppName()).toBe(name)
  })
})

describe('generation models', () => {
  it('resolves the saved text model with the vendor code and a trimmed key', () => {
    setUp(models(), { genTextModel: ' lumen-text ' })
    expect(resolveGenTextConfig()).toEqual({ provider: 'lumen', model: 'lumen-text', apiKey: KEY, baseUrl: 'https://models.example/v1' })
  })

  it('refuses a selection the account does not list, even with a valid saved model', () => {
    setUp(models(), { genTextModel: 'lumen-text' })
    expect(resolveGenTextConfig({ model: 'not-listed' })).toBeNull()
    expect(lineStarts()).toContain('[config] Gen-text model is not authorized for current user')
  })

  it.each([
    ['no text model offered', models({ groups: { text: [], image: [] } }), '', '[config] No gen-text model selected'],
    ['no base address', models({ base_url: '', vendor: { vendor_code: 'v' } }), 'lumen-text', '[config] Gen-text config is incomplete for current user'],
    ['no key', models({ tokens: [], api_keys: [] }), 'lumen-text', '[config] Gen-text config is incomplete for current user'],
  ])('gives no text model with %s', (_case, bootstrap, genTextModel, warning) => {
    setUp(bootstrap, { genTextModel })
    expect(resolveGenTextConfig()).toBeNull()
    expect(lineStarts()).toContain(warning)
  })

  it.each([
    ['nothing saved', ''],
    ['a saved model the account no longer lists', 'retired-model'],
  ])('with %s, resolves the default that the model settings show', (_case, genTextModel) => {
    setUp(models(), { genTextModel })
    expect(resolveGenTextConfig()).toMatchObject({ model: 'lumen-text', apiKey: KEY })
  })

  it('takes the remote provider name when the vendor has no code', () => {
    setUp(models({ vendor: { base_url: 'https://v.example' }, base_url: '' }), { genTextModel: 'lumen-text' })
    expect(resolveGenTextConfig()).toMatchObject({ provider: 'remote', baseUrl: 'https://v.example' })
  })

  it('uses the saved image model, else the first, with an untrimmed base address', () => {
    setUp(models(), { genImageModel: 'img-b' })
    expect(getGenImageConfig()).toEqual({ provider: 'lumen', model: 'img-b', apiKey: KEY, baseUrl: ' https://models.example/v1 ' })
    setUp(models({ groups: { text: [], image: [] } }))
    expect(getGenImageConfig()).toBeNull()
    expect(lineStarts()).toContain('[config] No gen-image provider configured')
  })
})
