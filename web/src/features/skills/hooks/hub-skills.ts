import { createContext, useContext } from 'react'
import type { HubSkill } from '../api/types'

// The skill hub's listing comes from the account service; the app provides
// the request, so the skills pages do not reach into the account's code.
export type HubSkillsRequest = () => Promise<HubSkill[]>

export const HubSkillsContext = createContext<HubSkillsRequest | null>(null)

export function useHubSkillsRequest(): HubSkillsRequest {
  const request = useContext(HubSkillsContext)
  if (!request) throw new Error('useHubSkillsRequest must be used within HubSkillsContext')
  return request
}
