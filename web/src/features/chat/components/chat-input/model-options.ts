import { chooseModelApiKey, getBootstrapModels, getModelsBaseUrl, getTextModels } from '../../../../services/account-session/model-catalogue'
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
