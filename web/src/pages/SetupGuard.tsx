import type { ReactNode } from 'react'

// Guards every route but "/setup": waits for the local API server's
// dependency check and the account session before it shows the page. Until
// the set-up flow is in place it shows the page at once.
export function SetupGuard({ children }: { children: ReactNode }) {
  return <>{children}</>
}
