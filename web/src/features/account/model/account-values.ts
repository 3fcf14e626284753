import { pickModel } from '../../../services/account-session/model-catalogue'
import type { BootstrapModel, ClientBootstrap } from '../../../services/account-session/types'
import type { LanguageCode, Settings } from '../../../services/settings/model'

export function accountStatusText(hasSession: boolean, offline: boolean, stale: boolean): string {
  if (!hasSession) return '未登录'
  if (offline) return '离线可用'
  if (stale) return '等待更新'
  return '状态正常'
}

export function freshnessText(offline: boolean, stale: boolean): string {
  if (offline) return '当前显示离线缓存'
  if (stale) return '信息可能不是最新'
  return '已更新到最新'
}

// Unix seconds as a date and time written in the given interface language.
export function timeText(seconds: number | null | undefined, language?: LanguageCode): string {
  if (seconds === null || seconds === undefined || !Number.isFinite(seconds) || seconds <= 0) return '暂无记录'
  return new Date(seconds * 1000).toLocaleString(language)
}

function present(value: unknown): boolean {
  return value !== undefined && value !== null && value !== ''
}

export function balanceText(data: ClientBootstrap | null | undefined): string {
  const quota = data?.quota
  const models = data?.models
  for (const value of [quota?.total_balance, quota?.balance, models?.total_balance, models?.balance]) {
    if (present(value)) return String(value)
  }
  return '—'
}

export interface ModelChoices {
  text: BootstrapModel[]
  image: BootstrapModel[]
  defaultText: BootstrapModel | null
  defaultImage: BootstrapModel | null
}

// The lists of the bootstrap and the current defaults: the chosen model
// when the list has it, else the first non-Claude text model (first image
// model).
export function modelChoices(data: ClientBootstrap | null | undefined, genTextModel: string, genImageModel: string): ModelChoices {
  const groups = data?.models?.groups
  const text = Array.isArray(groups?.text) ? groups.text : []
  const image = Array.isArray(groups?.image) ? groups.image : []
  return {
    text,
    image,
    defaultText: pickModel(text, genTextModel, true),
    defaultImage: pickModel(image, genImageModel),
  }
}

// The settings after choosing a default model: the stored settings with the
// key set; a text model also names the account's vendor as text provider.
export function withDefaultModel(
  stored: Settings,
  given: Settings,
  key: 'genTextModel' | 'genImageModel',
  code: string,
  vendorCode: string | undefined,
): Settings {
  return { ...stored, [key]: code, genTextProvider: key === 'genTextModel' ? (vendorCode ?? '') : given.genTextProvider }
}
