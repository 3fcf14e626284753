// The masked field of keys and secrets is shared with the other features.
export { SecretInput } from '../../../components/ui/secret-input'

export const TEXT_INPUT = 'border-input bg-background h-9 w-full min-w-0 rounded-md border px-3 text-sm disabled:opacity-50'
