import { afterEach, describe, expect, it } from 'vitest'
import { resetPage } from '../../../test/native'
import { createDefaultSettings } from '../../../services/settings/model'
import { saveSettings } from '../../../services/settings/store'
import { saveRemoteBootstrapCache } from '../../../services/account-session/account-credentials'
import { platformOf } from '../api/device-identity'
import {
  chooseModelApiKey,
  getClaudeBaseUrl,
  getDefaultImageModel,
  getDefaultTextModel,
  getModelsBaseUrl,
  getTextModels,
  pickModel,
} from '../../../services/account-session/model-catalogue'
import { mergeQuotaIntoBootstrap } from './quota-merge'
import type { BootstrapModels } from '../../../services/account-session/types'

afterEach(async () => {
  await resetPage()
})

function useModels(models: BootstrapModels | undefined) {
  void saveRemoteBootstrapCache({ fetchedAt: 0, stale: false, data: models ? { models } : {} })
}

const claude = { model_code: 'claude-sonnet', model_name: 'Sonnet' }
const named = { model_code: 'x1', model_name: 'Claude X' }
const plain = { model_code: 'lumen-text', model_name: 'Lumen' }
const other = { model_code: 'deep-text', model_name: 'Deep' }

describe('model choice', () => {
  it.each([
    ['an empty list', [], 'lumen-text', true, null],
    ['the named model', [claude, plain, other], 'deep-text', true, other],
    ['the first non-Claude model', [claude, named, plain], 'missing', true, plain],
    ['the first model without preference', [claude, plain], 'missing', false, claude],
    ['the first of only Claude models', [named, claude], undefined, true, named],
  ])('pickModel answers %s', (_case, list, code, preferNonClaude, expected) => {
    expect(pickModel(list, code, preferNonClaude)).toEqual(expected)
  })

  const keys = (entries: BootstrapModels['tokens'], api_keys?: string[]): BootstrapModels => ({ tokens: entries, api_keys })
  it.each([
    [
      'the entry serving the model that expires first',
      keys([
        { api_key: 'late', expire_time: 300, groups: { text: [{ model_code: 'm' }] } },
        { api_key: 'never', groups: { text: [{ model_code: 'm' }] } },
        { api_key: 'early', expire_time: 200, groups: { text: [{ model_code: 'm' }] } },
        { api_key: 'first-of-all', expire_time: 100, groups: { text: [{ model_code: 'other' }] } },
      ]),
      'm',
      'text',
      'early',
    ],
    ['the group asked for', keys([{ api_key: 'text', groups: { text: [{ model_code: 'm' }] } }, { api_key: 'image', groups: { image: [{ model_code: 'm' }] } }]), 'm', 'image', 'image'],
    ['the first entry when none serves the model', keys([{ api_key: 'b', expire_time: 2 }, { api_key: 'a', expire_time: 1 }]), 'm', 'text', 'a'],
    ['the first entry without a code', keys([{ api_key: 'never' }, { api_key: 'soon', expire_time: 5 }]), null, 'text', 'soon'],
    ['the key list when the first entry has no key', keys([{ expire_time: 1 }], ['listed']), 'm', 'text', 'listed'],
    ['nothing without keys', keys([]), 'm', 'text', null],
  ] as const)('chooseModelApiKey answers %s', (_case, models, code, group, expected) => {
    useModels(models as BootstrapModels)
    expect(chooseModelApiKey(code, group)).toBe(expected)
  })

  it('takes the default models from the settings, preferring a non-Claude text model', () => {
    useModels({ groups: { text: [claude, plain, other], image: [{ model_code: 'img-a' }, { model_code: 'img-b' }] } })
    saveSettings({ ...createDefaultSettings(), genTextModel: '', genImageModel: 'img-b' })
    expect(getDefaultTextModel()).toEqual(plain)
    expect(getDefaultImageModel()).toEqual({ model_code: 'img-b' })
    saveSettings({ ...createDefaultSettings(), genTextModel: 'claude-sonnet', genImageModel: 'gone' })
    expect(getDefaultTextModel()).toEqual(claude)
    expect(getDefaultImageModel()).toEqual({ model_code: 'img-a' })
  })
})

describe('base addresses', () => {
  it.each([
    ['a JSON-text api_config, suffix and slash cut', { vendor: { api_config: '{"claude_code_base_url":" https://g.example/anthropic/v1/messages/ "}' } }, 'https://g.example/anthropic'],
    ['the key order', { vendor: { api_config: { base_url: 'https://b.example', anthropic_base_url: 'https://a.example/messages' } } }, 'https://a.example'],
    ['blank values skipped', { vendor: { api_config: { claude_code_base_url: '  ', ccBaseUrl: 'https://c.example/v1/messages/count_tokens' } } }, 'https://c.example'],
    ['an api_config text that is no object', { base_url: 'https://m.example/v1/', vendor: { api_config: '["x"]', base_url: 'https://v.example' } }, 'https://m.example/v1'],
    ['the vendor address last', { vendor: { api_config: 'not json', base_url: 'https://v.example/' } }, 'https://v.example'],
    ['nothing', {}, ''],
  ])('getClaudeBaseUrl reads %s', (_case, models, expected) => {
    useModels(models as BootstrapModels)
    expect(getClaudeBaseUrl()).toBe(expected)
  })

  it('reads the catalogue as empty without a bootstrap', () => {
    expect(getTextModels()).toEqual([])
    expect(getModelsBaseUrl()).toBe('')
    expect(chooseModelApiKey('m')).toBeNull()
  })
})

describe('quota merge', () => {
  it.each([
    ['both balances from the reply', { total_balance: 9, balance: 3 }, { total_balance: 9, balance: 3 }],
    ['one balance fills both', { balance: 4 }, { total_balance: 4, balance: 4 }],
    ['the previous values when the reply has none', {}, { total_balance: 50, balance: 40, expire_time: 77, quota_sync_time: 5 }],
  ])('keeps %s', (_case, quota, expected) => {
    const data = { user: { account: 'reader' }, models: { base_url: 'old', api_keys: ['k'], total_balance: 50, balance: 40, expire_time: 77, quota_sync_time: 5 } }
    const merged = mergeQuotaIntoBootstrap(data, quota)
    expect(merged.quota).toEqual(quota)
    expect(merged.models).toMatchObject(expected)
    expect(merged.models).toMatchObject({ base_url: 'old', api_keys: ['k'] })
    expect(merged.user).toEqual({ account: 'reader' })
  })

  it('replaces the keys, groups and address the reply carries', () => {
    const merged = mergeQuotaIntoBootstrap({ models: { base_url: 'old', api_keys: ['k'] } }, { base_url: 'new', api_keys: [], groups: { text: [] } })
    expect(merged.models).toEqual({
      base_url: 'new',
      api_keys: [],
      groups: { text: [] },
      total_balance: null,
      balance: null,
      expire_time: null,
      quota_sync_time: null,
    })
  })
})

describe('device identity', () => {
  it.each([
    ['Mozilla/5.0 (Windows NT 10.0; Win64; x64) AppleWebKit/537.36', 'windows'],
    ['Mozilla/5.0 (Macintosh; Intel Mac OS X 14_5) AppleWebKit/605.1.15', 'macos'],
    ['Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/605.1.15 (KHTML, like Gecko) Version/18.0 Safari/605.1.15', 'web'],
  ])('reports %s as %s', (userAgent, platform) => {
    expect(platformOf({ userAgent })).toBe(platform)
  })

  it('reports no navigator as unknown', () => {
    expect(platformOf(undefined)).toBe('unknown')
  })
})
