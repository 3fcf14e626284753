import type { ReactNode } from 'react'
import { useNyOrvane } from '../../features/account/components/NyOrvaneProvider'
import { CenteredSpinner } from './CenteredSpinner'

export const RESTORING_SESSION_TEXT = '正在恢复账号会话…'

// Keeps the page blank until someone is signed in; the login dialog of the
// account provider lies over the blank page.
export function AccountGate({ children }: { children: ReactNode }) {
  const { status } = useNyOrvane()
  if (status === 'initializing') return <CenteredSpinner text={RESTORING_SESSION_TEXT} />
  if (status === 'unauthenticated') return <div className="bg-background h-screen w-full" />
  return <>{children}</>
}
