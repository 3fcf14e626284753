import type { ModelOption } from './attachment-types'

// The selector's value for an option: "<providerId>:<modelName>".
export function modelOptionValue(option: Pick<ModelOption, 'providerId' | 'modelName'>): string {
  return `${option.providerId}:${option.modelName}`
}

// A model name may itself hold ":"; only the first one separates.
export function parseModelValue(value: string): { providerId: string; modelName: string } | null {
  const colon = value.indexOf(':')
  if (colon < 0) return null
  return { providerId: value.slice(0, colon), modelName: value.slice(colon + 1) }
}

export function findModelOption(options: readonly ModelOption[], value: string): ModelOption | undefined {
  const parsed = parseModelValue(value)
  if (!parsed) return undefined
  return options.find((option) => option.providerId === parsed.providerId && option.modelName === parsed.modelName)
}
