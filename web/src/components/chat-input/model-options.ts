import { chooseModelApiKey, getBootstrapModels, getModelsBaseUrl, getTextModels } from '../../services/account/model-catalogue'
import { getSettings } from '../../services/settings/store'
import type { ModelOption } from './attachment-types'

// One option per text model of the account's bootstrap.
export function buildModelOptions(): ModelOption[] {
  const vendor = getBootstrapModels()?.vendor
  const baseUrl = getModelsBaseUrl()
  return getTextModels().map((model) => ({
    providerId: vendor?.vendor_code || 'remote',
    providerName: vendor?.name || 'Remote',
    modelName: model.model_code,
    apiKey: chooseModelApiKey(model.model_code, 'text') ?? '',
    baseUrl,
  }))
}

// The saved choice of the settings, when the account still offers it.
export function savedModelOption(options: readonly ModelOption[]): ModelOption | undefined {
  const settings = getSettings()
  const model = settings.genTextModel?.trim()
  if (!model) return undefined
  return (
    options.find((option) => option.modelName === model && option.providerId === settings.genTextProvider) ??
    options.find((option) => option.modelName === model)
  )
}
