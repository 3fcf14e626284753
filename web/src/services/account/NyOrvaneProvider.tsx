import type { ReactNode } from 'react'

// The account session's provider. It restores the session, keeps it fresh
// and shows the login dialog above every route; until the account client is
// in place it renders its children unchanged.
export function NyOrvaneProvider({ children }: { children: ReactNode }) {
  return <>{children}</>
}
