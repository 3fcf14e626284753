import { useEffect, useState, type ReactNode } from 'react'
import { useLocation } from 'react-router'
import { useLanguage } from '../i18n/LanguageProvider'
import { AccountGate } from './setup/AccountGate'
import { CenteredSpinner } from './setup/CenteredSpinner'
import { checkDependencies } from './setup/dependency-check'
import { Setup } from './Setup'
import { SettingsRequests } from '../settings/SettingsRequests'

// Guards every route but "/setup": the page opens once the local API server
// reports Claude Code and someone is signed in. The router keeps one element
// across routes, so the guard is keyed by the path: each route change starts
// a guard of its own (answered from the cached check after its first
// success).
export function SetupGuard({ children }: { children: ReactNode }) {
  const { pathname } = useLocation()
  return <RouteGuard key={pathname}>{children}</RouteGuard>
}

function RouteGuard({ children }: { children: ReactNode }) {
  const { t } = useLanguage()
  const [result, setResult] = useState<'checking' | 'missing' | 'passed'>('checking')

  useEffect(() => {
    let active = true
    void checkDependencies().then((available) => {
      if (active) setResult(available ? 'passed' : 'missing')
    })
    return () => {
      active = false
    }
  }, [])

  if (result === 'checking') return <CenteredSpinner text={t.setup.checkingEnvironment} />
  if (result === 'missing') return <Setup onSkip={() => setResult('passed')} />
  return (
    <AccountGate>
      {children}
      <SettingsRequests />
    </AccountGate>
  )
}
