import { describe, expect, it } from 'vitest'
import type { ClientBootstrap } from '../../../services/account-session/types'
import { createDefaultSettings } from '../../../services/settings/model'
import { accountStatusText, balanceText, freshnessText, modelChoices, timeText, withDefaultModel } from './account-values'
import { chooseEncoding, squareCut } from './crop-avatar'

describe('model page values', () => {
  it.each<[ClientBootstrap | null, string]>([
    [{ quota: { total_balance: 12, balance: 5 }, models: { total_balance: 3, balance: 2 } }, '12'],
    [{ quota: { total_balance: null, balance: 5 }, models: { total_balance: 3 } }, '5'],
    [{ quota: {}, models: { total_balance: 3, balance: 2 } }, '3'],
    [{ models: { balance: 0 } }, '0'],
    [{}, '—'],
    [null, '—'],
  ])('balance of %j is %s', (data, text) => {
    expect(balanceText(data)).toBe(text)
  })

  const data: ClientBootstrap = {
    models: {
      vendor: { vendor_code: 'orvane' },
      groups: {
        text: [
          { model_code: 'claude-sonnet', model_name: 'Claude Sonnet' },
          { model_code: 'qwen-max', model_name: 'Qwen Max' },
          { model_code: 'lumen-text', model_name: 'Lumen Text' },
        ],
        image: [
          { model_code: 'flux', model_name: 'Flux' },
          { model_code: 'sdxl', model_name: 'SDXL' },
        ],
      },
    },
  }

  it('chooses the stored model, else the first non-Claude text model and the first image model', () => {
    expect(modelChoices(data, '', '').defaultText?.model_code).toBe('qwen-max')
    expect(modelChoices(data, '', '').defaultImage?.model_code).toBe('flux')
    expect(modelChoices(data, 'lumen-text', 'sdxl').defaultText?.model_code).toBe('lumen-text')
    expect(modelChoices(data, 'lumen-text', 'sdxl').defaultImage?.model_code).toBe('sdxl')
    expect(modelChoices(data, 'gone', 'gone').defaultText?.model_code).toBe('qwen-max')
    expect(modelChoices({}, 'x', 'y')).toEqual({ text: [], image: [], defaultText: null, defaultImage: null })
  })

  it('writes the vendor as text provider for a text model only', () => {
    const stored = { ...createDefaultSettings(), genTextProvider: 'old', genImageModel: 'flux' }
    const text = withDefaultModel(stored, stored, 'genTextModel', 'lumen-text', 'orvane')
    expect([text.genTextModel, text.genTextProvider, text.genImageModel]).toEqual(['lumen-text', 'orvane', 'flux'])
    expect(withDefaultModel(stored, stored, 'genTextModel', 'lumen-text', undefined).genTextProvider).toBe('')
    const image = withDefaultModel(stored, stored, 'genImageModel', 'sdxl', 'orvane')
    expect([image.genImageModel, image.genTextProvider]).toEqual(['sdxl', 'old'])
  })

  it('names the account and freshness state', () => {
    expect(accountStatusText(false, true, true)).toBe('未登录')
    expect(accountStatusText(true, true, true)).toBe('离线可用')
    expect(accountStatusText(true, false, true)).toBe('等待更新')
    expect(accountStatusText(true, false, false)).toBe('状态正常')
    expect([freshnessText(true, true), freshnessText(false, true), freshnessText(false, false)]).toEqual([
      '当前显示离线缓存',
      '信息可能不是最新',
      '已更新到最新',
    ])
    expect(timeText(undefined)).toBe('暂无记录')
    expect(timeText(1_700_000_000)).toBe(new Date(1_700_000_000_000).toLocaleString())
  })
})

describe('avatar cropping', () => {
  it('cuts the centred square without enlarging', () => {
    expect(squareCut(2000, 1000)).toEqual({ left: 500, top: 0, side: 1000, out: 512 })
    expect(squareCut(300, 400)).toEqual({ left: 0, top: 50, side: 300, out: 300 })
  })

  const url = (type: string, length: number) => `data:${type};base64,`.padEnd(length, 'A')

  it.each<{ name: string; sizes: Record<string, number>; chosen: string }>([
    { name: 'WebP 0.82 fits', sizes: { 'image/webp@0.82': 800_000 }, chosen: 'image/webp@0.82' },
    { name: 'WebP 0.72 fits', sizes: { 'image/webp@0.82': 950_000, 'image/webp@0.72': 899_000 }, chosen: 'image/webp@0.72' },
    { name: 'JPEG 0.68 fits', sizes: { 'image/webp@0.82': 2e6, 'image/webp@0.72': 2e6, 'image/jpeg@0.78': 1e6, 'image/jpeg@0.68': 900_000 }, chosen: 'image/jpeg@0.68' },
    { name: 'all too large: JPEG 0.6', sizes: { 'image/jpeg@0.6': 4e6 }, chosen: 'image/jpeg@0.6' },
  ])('$name', ({ sizes, chosen }) => {
    const asked: string[] = []
    const result = chooseEncoding((type, quality) => {
      const key = `${type}@${quality}`
      asked.push(key)
      return url(type, sizes[key] ?? 3_000_000)
    })
    expect(result.startsWith(`data:${chosen.split('@')[0]}`)).toBe(true)
    expect(asked[asked.length - 1]).toBe(chosen)
  })

  it('takes a canvas without a WebP encoder to the JPEG steps and refuses a huge fallback', () => {
    // WebKit answers PNG for a type it cannot encode.
    const noWebp = (type: string) => (type === 'image/webp' ? url('image/png', 100) : url(type, 500_000))
    expect(chooseEncoding(noWebp).startsWith('data:image/jpeg')).toBe(true)
    expect(() => chooseEncoding(() => url('image/jpeg', 5 * 1024 * 1024 + 1))).toThrow('头像图片过大，请更换后重试')
  })
})
