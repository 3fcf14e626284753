import { AlertCircle, Check, CheckCircle2, ChevronDown, Copy, Play, RefreshCw } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { useLocation, useNavigate, type To } from 'react-router'
import { Button } from '../components/ui/button'
import { mergeClassNames } from '../components/ui/merge-class-names'
import { useLanguage } from '../i18n/LanguageProvider'
import { useAppName } from '../i18n/useAppName'
import { setStoredValue } from '../services/settings/store'
import { CenteredSpinner } from './setup/CenteredSpinner'
import { copyText } from '../lib/clipboard'
import {
  delay,
  fetchInstallCommands,
  requestHealth,
  resetDependencyCheck,
  type DependencyStatus,
  type InstallCommands,
} from './setup/dependency-check'
import { openPathWithSystem } from './setup/system-opener'

// Lists what the local API server reports as installed or missing, with
// install commands to copy, and lets the user continue or skip.

export const SETUP_ATTEMPTS = 5
export const SETUP_RETRY_DELAY_MS = 1000
const COPIED_MS = 2000
const TERMINAL_PATH = '/System/Applications/Utilities/Terminal.app'

interface LoadState {
  loading: boolean
  attempt: number
  error: string | null
  dependencies: DependencyStatus[]
  allRequiredInstalled: boolean
}

const INITIAL: LoadState = { loading: true, attempt: 0, error: null, dependencies: [], allRequiredInstalled: false }

function errorText(error: unknown): string {
  return error instanceof Error ? error.message : String(error)
}

// One load of the dependency list; `update` receives each change of the
// view, `current` tells whether this load still counts.
async function loadDependencies(
  update: (patch: Partial<LoadState>) => void,
  current: () => boolean,
  onMissing: (dependency: DependencyStatus) => void,
): Promise<void> {
  resetDependencyCheck()
  for (let attempt = 1; attempt <= SETUP_ATTEMPTS; attempt += 1) {
    try {
      const reply = await requestHealth(100)
      if (!current()) return
      if (reply.success === true) {
        const dependencies = Array.isArray(reply.dependencies) ? reply.dependencies : []
        update({ loading: false, attempt: 0, dependencies, allRequiredInstalled: reply.allRequiredInstalled === true })
        for (const dependency of dependencies) if (!dependency.installed) onMissing(dependency)
        return
      }
    } catch (error) {
      console.warn(`[Setup] Dependency check attempt ${attempt}/${SETUP_ATTEMPTS} failed:`, error)
      if (!current()) return
      if (attempt === SETUP_ATTEMPTS) {
        update({ loading: false, error: errorText(error) })
        return
      }
      await delay(SETUP_RETRY_DELAY_MS)
      if (!current()) return
      update({ attempt })
    }
  }
  update({ loading: false, dependencies: [], allRequiredInstalled: false })
}

function fromLocation(state: unknown): To {
  const from = (state as { from?: unknown } | null)?.from
  if (typeof from === 'string' && from) return from
  if (from && typeof from === 'object' && typeof (from as { pathname?: unknown }).pathname === 'string') return from as To
  return '/'
}

export function Setup({ onSkip }: { onSkip?: () => void }) {
  const { t } = useLanguage()
  const { replaceAppName } = useAppName()
  const navigate = useNavigate()
  const location = useLocation()
  const [view, setView] = useState<LoadState>(INITIAL)
  const [loads, setLoads] = useState(0)
  const [commands, setCommands] = useState<Record<string, InstallCommands>>({})
  const [expanded, setExpanded] = useState<string | null>(null)
  const [copied, setCopied] = useState<string | null>(null)
  const copiedTimer = useRef<ReturnType<typeof setTimeout> | null>(null)

  useEffect(() => {
    let active = true
    void loadDependencies(
      (patch) => setView((previous) => ({ ...previous, ...patch })),
      () => active,
      (dependency) => {
        fetchInstallCommands(dependency.id)
          .then((found) => {
            if (active && found) setCommands((previous) => ({ ...previous, [dependency.id]: found }))
          })
          .catch((error: unknown) => console.warn(`[Setup] Failed to load install commands for ${dependency.id}:`, error))
      },
    )
    return () => {
      active = false
    }
  }, [loads])

  useEffect(
    () => () => {
      if (copiedTimer.current) clearTimeout(copiedTimer.current)
    },
    [],
  )

  const reload = () => {
    setView((previous) => ({ ...previous, loading: true, attempt: 0, error: null }))
    setLoads((count) => count + 1)
  }

  const copy = async (key: string, command: string) => {
    try {
      await copyText(command)
    } catch (error) {
      console.error('[Setup] Failed to copy command:', error)
      return
    }
    setCopied(key)
    if (copiedTimer.current) clearTimeout(copiedTimer.current)
    copiedTimer.current = setTimeout(() => setCopied(null), COPIED_MS)
  }

  const run = async (command: string) => {
    try {
      await copyText(command)
    } catch (error) {
      console.error('[Setup] Failed to copy command:', error)
    }
    try {
      await openPathWithSystem(TERMINAL_PATH)
    } catch (error) {
      console.error('Failed to open terminal:', error)
    }
  }

  const proceed = () => {
    void setStoredValue('setupCompleted', 'true')
    resetDependencyCheck()
    if (onSkip) onSkip()
    else navigate(fromLocation(location.state), { replace: true })
  }

  if (view.loading) {
    const text = view.attempt > 0 ? `${t.setup.connecting}... (${view.attempt}/${SETUP_ATTEMPTS})` : t.setup.checking
    return <CenteredSpinner text={text} />
  }

  const { dependencies, allRequiredInstalled, error } = view
  const requiredMissing = dependencies.some((dependency) => dependency.required && !dependency.installed)

  return (
    <div className="bg-background text-foreground flex min-h-screen w-full items-center justify-center p-6">
      <div className="bg-card w-full max-w-2xl rounded-2xl border p-8 shadow-sm">
        <h1 className="text-2xl font-semibold tracking-tight">{replaceAppName(t.setup.title)}</h1>
        <p className="text-muted-foreground mt-2 text-sm">{t.setup.subtitle}</p>

        {error && (
          <div className="border-destructive/40 bg-destructive/5 mt-6 rounded-xl border p-4" role="alert">
            <div className="flex items-center gap-2 font-medium">
              <AlertCircle className="text-destructive size-4" aria-hidden />
              {t.setup.apiError}
            </div>
            <p className="text-muted-foreground mt-1 text-sm">{t.setup.apiErrorHint}</p>
            <pre className="mt-3 max-h-32 overflow-auto rounded-md py-2 font-mono text-xs whitespace-pre-wrap">{error}</pre>
            <Button variant="outline" size="sm" className="mt-3" onClick={reload}>
              <RefreshCw aria-hidden />
              {t.setup.retry}
            </Button>
          </div>
        )}

        {!error && dependencies.length === 0 && <p className="text-muted-foreground mt-6 text-sm">{t.setup.noDeps}</p>}

        <ul className="mt-6 grid gap-3">
          {dependencies.map((dependency) => {
            const open = expanded === dependency.id
            const found = commands[dependency.id] ?? {}
            return (
              <li key={dependency.id} className="rounded-xl border">
                <div className="flex items-start gap-3 p-4">
                  {dependency.installed ? (
                    <CheckCircle2 className="mt-0.5 size-5 shrink-0 text-green-600" aria-hidden />
                  ) : (
                    <AlertCircle
                      className={mergeClassNames('mt-0.5 size-5 shrink-0', dependency.required ? 'text-destructive' : 'text-amber-500')}
                      aria-hidden
                    />
                  )}
                  <div className="min-w-0 flex-1">
                    <div className="flex flex-wrap items-center gap-2">
                      <span className="font-medium">{dependency.name}</span>
                      {dependency.required && !dependency.installed && (
                        <span className="bg-destructive/10 text-destructive rounded-full px-2 py-0.5 text-xs font-medium">{t.setup.required}</span>
                      )}
                      {!dependency.required && <span className="lumen-badge">{t.setup.optional}</span>}
                    </div>
                    <p className="text-muted-foreground mt-1 text-sm">{dependency.description}</p>
                    {dependency.installed && dependency.version && (
                      <p className="text-muted-foreground mt-1 text-xs">
                        {t.setup.version}: {dependency.version}
                      </p>
                    )}
                  </div>
                  {dependency.installed ? (
                    <Check className="size-5 shrink-0 text-green-600" aria-label={dependency.name} />
                  ) : (
                    <Button
                      variant="ghost"
                      size="icon-sm"
                      aria-expanded={open}
                      aria-label={dependency.name}
                      onClick={() => setExpanded(open ? null : dependency.id)}
                    >
                      <ChevronDown className={mergeClassNames('transition-transform', open && 'rotate-180')} aria-hidden />
                    </Button>
                  )}
                </div>
                {open && !dependency.installed && (
                  <div className="grid gap-2 border-t p-4">
                    {(['npm', 'brew'] as const).map((kind) => {
                      const command = found[kind]
                      if (!command) return null
                      const key = `${dependency.id}:${kind}`
                      return (
                        <div key={kind} className="bg-muted flex items-center gap-2 rounded-md px-3 py-2">
                          <code className="min-w-0 flex-1 truncate font-mono text-xs">{command}</code>
                          <Button variant="outline" size="sm" onClick={() => void run(command)}>
                            <Play aria-hidden />
                            {t.setup.run}
                          </Button>
                          <Button variant="outline" size="sm" onClick={() => void copy(key, command)}>
                            {copied === key ? <Check aria-hidden /> : <Copy aria-hidden />}
                            {t.setup.copy}
                          </Button>
                        </div>
                      )
                    })}
                  </div>
                )}
              </li>
            )
          })}
        </ul>

        <div className="mt-8 flex items-center justify-between gap-3">
          <Button variant="ghost" onClick={reload}>
            <RefreshCw aria-hidden />
            {t.setup.refresh}
          </Button>
          <div className="flex items-center gap-2">
            {!allRequiredInstalled && (
              <Button variant="outline" onClick={proceed}>
                {t.setup.skipForNow}
              </Button>
            )}
            <Button onClick={proceed} disabled={!allRequiredInstalled && requiredMissing}>
              {allRequiredInstalled ? t.setup.continue : t.setup.installRequired}
            </Button>
          </div>
        </div>
      </div>
    </div>
  )
}
