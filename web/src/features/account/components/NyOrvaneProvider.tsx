import { useCallback, useEffect, useMemo, useRef, useState, type ReactNode } from 'react'
import { AuthDialog } from './AuthDialog'
import { NyOrvaneContext, type AccountStatus, type NyOrvaneValue } from '../../../services/account-session/account-context'
import { getBootstrapCache, getStoredSession, saveRemoteBootstrapCache, saveRemoteSession } from '../../../services/account-session/account-credentials'
import * as client from '../api/client'
import { mergeQuotaIntoBootstrap } from '../model/quota-merge'
import type { NyOrvaneBootstrapCache, NyOrvaneSession } from '../../../services/account-session/types'

// The account session of the whole interface: restored at start, kept
// fresh while signed in, and the login dialog over everything while nobody
// is signed in. The context and its hooks live in account-context, which
// the login dialog reads without importing the provider.

export { useNyOrvane, useSignedInUser } from '../../../services/account-session/account-context'
export type { AccountStatus, NyOrvaneValue } from '../../../services/account-session/account-context'

export const SCHEDULED_REFRESH_MS = 900_000

function logged(write: Promise<void>, label: string): void {
  write.catch((error: unknown) => console.error(`[ny-orvane] ${label} failed:`, error))
}

interface AccountState {
  status: AccountStatus
  session: NyOrvaneSession | null
  bootstrap: NyOrvaneBootstrapCache | null
  offline: boolean
}

const SIGNED_OUT: AccountState = { status: 'unauthenticated', session: null, bootstrap: null, offline: false }

// Never rejects: without the service, a stored session carries on offline.
async function loadAccountState(): Promise<AccountState> {
  try {
    const { session, bootstrap } = await client.loadRemoteState()
    return { status: session ? 'authenticated' : 'unauthenticated', session, bootstrap, offline: false }
  } catch (error) {
    console.error('[ny-orvane] refreshRemoteState failed:', error)
    const stored = getStoredSession()
    return { status: stored ? 'authenticated' : 'unauthenticated', session: stored, bootstrap: getBootstrapCache(), offline: Boolean(stored) }
  }
}

export function NyOrvaneProvider({ children }: { children: ReactNode }) {
  const [state, setState] = useState<AccountState>(() => ({
    status: 'initializing',
    session: getStoredSession(),
    bootstrap: getBootstrapCache(),
    offline: false,
  }))
  const { status, session, bootstrap, offline } = state
  const statusRef = useRef(status)
  useEffect(() => {
    statusRef.current = status
  }, [status])

  const signedOut = useCallback(() => setState(SIGNED_OUT), [])

  const refreshRemoteState = useCallback(async () => {
    setState(await loadAccountState())
  }, [])

  useEffect(() => {
    let active = true
    void loadAccountState().then((next) => {
      if (active) setState(next)
    })
    return () => {
      active = false
    }
  }, [])

  useEffect(() => {
    if (status !== 'authenticated') return
    const timer = setInterval(() => {
      refreshRemoteState().catch((error: unknown) => console.error('[ny-orvane] scheduled refresh failed:', error))
    }, SCHEDULED_REFRESH_MS)
    return () => clearInterval(timer)
  }, [status, refreshRemoteState])

  const signedIn = useCallback(async (next: NyOrvaneSession) => {
    setState((current) => ({ ...current, session: next }))
    const fetched = await client.fetchClientBootstrap(true)
    setState({ status: 'authenticated', session: next, bootstrap: fetched, offline: false })
    return next
  }, [])

  const loginWithPhoneCode = useCallback<NyOrvaneValue['loginWithPhoneCode']>(
    async (input) => signedIn(await client.loginWithPhoneCode(input)),
    [signedIn],
  )

  const loginWithPassword = useCallback<NyOrvaneValue['loginWithPassword']>(
    async (input) => signedIn(await client.loginWithPassword(input)),
    [signedIn],
  )

  const changePassword = useCallback<NyOrvaneValue['changePassword']>(
    async (input) => {
      await client.changePassword(input)
      signedOut()
    },
    [signedOut],
  )

  const logout = useCallback(async () => {
    try {
      await client.logout()
    } finally {
      signedOut()
    }
  }, [signedOut])

  const updateProfile = useCallback<NyOrvaneValue['updateProfile']>(async (fields) => {
    const user = await client.updateProfile(fields)
    const storedSession = getStoredSession()
    if (storedSession) {
      const next = { ...storedSession, user }
      setState((current) => ({ ...current, session: next }))
      logged(saveRemoteSession(next), 'saveRemoteSession')
    }
    const storedBootstrap = getBootstrapCache()
    if (storedBootstrap) {
      const next = { ...storedBootstrap, data: { ...storedBootstrap.data, user } }
      setState((current) => ({ ...current, bootstrap: next }))
      logged(saveRemoteBootstrapCache(next), 'saveRemoteBootstrapCache')
    }
    return user
  }, [])

  const refreshQuota = useCallback(async () => {
    if (statusRef.current !== 'authenticated') return null
    const reply = await client.refreshModelQuota()
    const current = getBootstrapCache()
    if (current) {
      const next = { ...current, data: mergeQuotaIntoBootstrap(current.data, reply) }
      setState((state) => ({ ...state, bootstrap: next }))
      logged(saveRemoteBootstrapCache(next), 'saveRemoteBootstrapCache')
    }
    return reply
  }, [])

  const value = useMemo<NyOrvaneValue>(
    () => ({
      status,
      session,
      bootstrap,
      offline,
      stale: bootstrap?.stale ?? false,
      loginWithPhoneCode,
      loginWithPassword,
      changePassword,
      registerAccount: client.registerAccount,
      sendLoginCode: client.sendLoginCode,
      logout,
      refreshRemoteState,
      refreshQuota,
      updateProfile,
    }),
    [status, session, bootstrap, offline, loginWithPhoneCode, loginWithPassword, changePassword, logout, refreshRemoteState, refreshQuota, updateProfile],
  )

  return (
    <NyOrvaneContext.Provider value={value}>
      {children}
      <AuthDialog open={status === 'unauthenticated'} />
    </NyOrvaneContext.Provider>
  )
}
