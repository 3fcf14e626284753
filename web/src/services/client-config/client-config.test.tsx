import { afterEach, describe, expect, it, vi } from 'vitest'
import { resetPage } from '../../test/native'
import { DEFAULT_CLIENT_CONFIG, normalizeClientConfig, replaceAppNameWith } from './client-config'
import shipped from '../../../public/client-config.json'

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

describe('normalisation', () => {
  it.each([
    ['not an object', 'text', {}],
    ['an upper-case locale', { appName: { defaultLocale: 'EN' } }, { appName: { zh: '知微研读', en: 'Lumendesk', defaultLocale: 'zh' } }],
    ['the English locale', { appName: { en: 'Brand', defaultLocale: 'en' } }, { appName: { zh: '知微研读', en: 'Brand', defaultLocale: 'en' } }],
    ['a contact only in wechat.id', { wechatId: '', wechat: { id: 'wx-2', qrCode: 'q.jpg' } }, { wechatId: 'wx-2', wechat: { id: 'wx-2' } }],
    ['wechatId over wechat.id', { wechatId: 'wx-1', wechat: { id: 'wx-2' } }, { wechatId: 'wx-1', wechat: { id: 'wx-1' } }],
    ['empty members', { logoPath: '', clientApp: '', qrCodePath: '/q.png' }, { logoPath: '/app-icon.png', clientApp: 'lumendesk', qrCodePath: '/q.png' }],
  ])('of %s', (_case, loaded, expected) => {
    const config = normalizeClientConfig(loaded)
    expect(config).toMatchObject(expected)
    expect(config.wechat).not.toHaveProperty('qrCode')
  })

  it('gives the shipped file the same values as the compiled defaults', () => {
    expect(normalizeClientConfig(shipped)).toEqual(normalizeClientConfig(DEFAULT_CLIENT_CONFIG))
    expect(Object.keys(shipped)).toEqual([
      'schemaVersion',
      'appName',
      'wechat',
      'wechatId',
      'clientApp',
      'qrCodePath',
      'shareUrl',
      'logoPath',
    ])
  })
})

describe('application-name replacement', () => {
  it.each([
    ['Welcome to Lumendesk', 'Welcome to Scholar'],
    ['欢迎使用知微研读', '欢迎使用研学'],
    ['Lumen Desk and Lumendesk', 'Scholar and Scholar'],
    ['知微 研读 stays', '知微 研读 stays'],
    ['', ''],
  ])('%s → %s', (text, expected) => {
    expect(replaceAppNameWith(text, '研学', 'Scholar')).toBe(expected)
  })
})
