import { createContext, useContext } from 'react'
import type { NyOrvaneBootstrapCache, NyOrvaneSession, NyOrvaneUser, QuotaReply } from './types'

// The account session as the interface sees it. NyOrvaneProvider fills the
// context; everything below it, the login dialog included, reads it here.

export type AccountStatus = 'initializing' | 'authenticated' | 'unauthenticated'

export interface NyOrvaneValue {
  status: AccountStatus
  session: NyOrvaneSession | null
  bootstrap: NyOrvaneBootstrapCache | null
  offline: boolean
  stale: boolean
  loginWithPhoneCode: (input: { mobile: string; code: string; inviteCode?: string }) => Promise<NyOrvaneSession>
  loginWithPassword: (input: { account: string; password: string; inviteCode?: string }) => Promise<NyOrvaneSession>
  changePassword: (input: { account: string; oldPassword: string; newPassword: string }) => Promise<void>
  registerAccount: (input: { account: string; password: string; mobile?: string; nickname?: string; inviteCode?: string }) => Promise<void>
  sendLoginCode: (mobile: string) => Promise<void>
  logout: () => Promise<void>
  refreshRemoteState: () => Promise<void>
  refreshQuota: () => Promise<QuotaReply | null>
  updateProfile: (fields: { nickname: string; avatar_data?: string }) => Promise<NyOrvaneUser>
}

export const NyOrvaneContext = createContext<NyOrvaneValue | null>(null)

export function useNyOrvane(): NyOrvaneValue {
  const value = useContext(NyOrvaneContext)
  if (!value) throw new Error('useNyOrvane must be used within NyOrvaneProvider')
  return value
}

// The signed-in user, or null when signed out or outside the provider
// (pages drawn on their own in tests).
export function useSignedInUser(): NyOrvaneUser | null {
  return useContext(NyOrvaneContext)?.session?.user ?? null
}
