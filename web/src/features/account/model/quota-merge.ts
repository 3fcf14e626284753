import type { ClientBootstrap, QuotaReply } from '../../../services/account-session/types'

function firstNumber(...values: (number | null | undefined)[]): number | null {
  for (const value of values) if (value !== undefined && value !== null) return value
  return null
}

// The bootstrap data with a quota reply laid over it. A reply that carries
// only one of the two balances fills both.
export function mergeQuotaIntoBootstrap(data: ClientBootstrap, reply: QuotaReply): ClientBootstrap {
  const models = { ...(data.models ?? {}) }
  if (reply.base_url !== undefined) models.base_url = reply.base_url
  if (reply.api_keys !== undefined) models.api_keys = reply.api_keys
  if (reply.groups !== undefined) models.groups = reply.groups
  if (reply.tokens !== undefined) models.tokens = reply.tokens
  const previous = data.models ?? {}
  models.total_balance = firstNumber(reply.total_balance, reply.balance, previous.total_balance, previous.balance)
  models.balance = firstNumber(reply.balance, reply.total_balance, previous.balance, previous.total_balance)
  models.expire_time = firstNumber(reply.expire_time, previous.expire_time)
  models.quota_sync_time = firstNumber(reply.quota_sync_time, previous.quota_sync_time)
  return { ...data, quota: reply, models }
}
