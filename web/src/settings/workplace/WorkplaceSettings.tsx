import { FileText, FolderOpen } from 'lucide-react'
import { useEffect, useState, type ReactNode } from 'react'
import { Button } from '../../components/ui/button'
import { CodeSpans } from '../../components/ui/code-spans'
import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/ui/select'
import { useLanguage } from '../../i18n/LanguageProvider'
import { getAppLogPath } from '../../services/paths'
import type { DefaultPaths } from '../categories'
import { clearServerLogs, fetchDiagnosticsBundle } from '../../services/local-api'
import { openPathWithSystem } from '../../services/open-file'
import type { SettingsPageProps } from '../page-props'
import { ToggleSwitch } from '../../components/ui/toggle-switch'
import {
  DEBUG_DURATIONS,
  debugLogMiB,
  diagnosticsFileName,
  logFolderOf,
  MAX_DEBUG_LOG_MIB,
  MIN_DEBUG_LOG_MIB,
  withDebugDuration,
  withDebugEnabled,
  withDebugLogLimit,
} from './logging-switches'
import { messageOf } from '../error-text'

type Action = 'open' | 'clear' | 'export'


// Saves a bundle through the web view's download, under the given name.
function downloadBlob(blob: Blob, fileName: string): void {
  const url = URL.createObjectURL(blob)
  const link = document.createElement('a')
  link.href = url
  link.download = fileName
  document.body.appendChild(link)
  link.click()
  link.remove()
  setTimeout(() => URL.revokeObjectURL(url), 1000)
}

function PathRow({ title, description, value, children }: { title: string; description: string; value: string; children: ReactNode }) {
  return (
    <section className="space-y-2">
      <div>
        <h3 className="text-sm font-medium">{title}</h3>
        <p className="text-muted-foreground text-xs">{description}</p>
      </div>
      <div className="flex gap-2">
        <input
          readOnly
          aria-label={title}
          value={value}
          className="border-input bg-muted/40 min-w-0 flex-1 rounded-md border px-3 py-2 font-mono text-xs"
        />
        {children}
      </div>
    </section>
  )
}

export function WorkplaceSettings({
  settings,
  onSettingsChange,
  defaultPaths,
}: Pick<SettingsPageProps, 'settings' | 'onSettingsChange'> & { defaultPaths: DefaultPaths }) {
  const { t, language } = useLanguage()
  const [logPath, setLogPath] = useState('~/.lumendesk/logs/app.log')
  const [running, setRunning] = useState<Action | null>(null)
  const [message, setMessage] = useState('')
  const [sizeText, setSizeText] = useState(() => String(debugLogMiB(settings)))

  useEffect(() => {
    let active = true
    getAppLogPath()
      .then((path) => {
        if (active) setLogPath(path)
      })
      .catch((error: unknown) => console.error('[Settings] Failed to get the log path:', error))
    return () => {
      active = false
    }
  }, [])

  const workDir = settings.workDir || defaultPaths.workDir
  const open = (path: string, fallback: string) => {
    openPathWithSystem(path).catch((error: unknown) => setMessage(messageOf(error, fallback)))
  }

  const runAction = async (action: Action, work: () => Promise<string>, fallback: string) => {
    setRunning(action)
    setMessage('')
    try {
      setMessage(await work())
    } catch (error) {
      setMessage(messageOf(error, fallback))
    } finally {
      setRunning(null)
    }
  }

  const expiry = settings.loggingDebugExpiresAt ? new Date(settings.loggingDebugExpiresAt) : null
  const expiryText =
    expiry && !Number.isNaN(expiry.getTime())
      ? `${t.settings.debugModeExpiresAt}: ${expiry.toLocaleString(language)}`
      : t.settings.debugModeManual

  return (
    <div className="max-w-3xl space-y-6">
      <p className="text-muted-foreground text-sm">{t.settings.workplaceDescription}</p>

      <div className="lumen-section-muted p-4">
        <h3 className="text-sm font-medium">默认执行环境</h3>
        <p className="text-muted-foreground mt-1 text-xs">
          <CodeSpans text="桌面端已固定为本机执行（`native`），不再提供默认沙盒切换入口。" />
        </p>
      </div>

      <PathRow
        title={t.settings.workingDirectory}
        description={t.settings.workingDirectoryDescription}
        value={workDir || 'Loading...'}
      >
        <Button
          variant="outline"
          size="icon"
          title={t.settings.skillsOpenFolder}
          aria-label={t.settings.skillsOpenFolder}
          onClick={() => open(workDir, 'Failed to open workspace')}
        >
          <FolderOpen />
        </Button>
      </PathRow>
      <p className="text-muted-foreground -mt-4 font-mono text-xs">
        {t.settings.directoryStructure.replace('{path}', settings.workDir)}
      </p>

      <PathRow title={t.settings.logFile} description={t.settings.logFileDescription} value={logPath}>
        <Button
          variant="outline"
          size="icon"
          title={t.settings.logFileOpen}
          aria-label={t.settings.logFileOpen}
          onClick={() => open(logPath, 'Failed to open log file')}
        >
          <FileText />
        </Button>
      </PathRow>

      <section className="lumen-card space-y-4 p-4">
        <div>
          <h3 className="text-sm font-medium">{t.settings.logDiagnosticsTitle}</h3>
          <p className="text-muted-foreground text-xs">{t.settings.logDiagnosticsDescription}</p>
        </div>
        <div className="flex items-center justify-between gap-4">
          <div>
            <div className="text-sm">{t.settings.debugMode}</div>
            <div className="text-muted-foreground text-xs">{t.settings.debugModeDescription}</div>
          </div>
          <ToggleSwitch
            checked={settings.loggingDebugEnabled}
            ariaLabel={t.settings.debugMode}
            onChange={(enabled) => onSettingsChange(withDebugEnabled(settings, enabled))}
          />
        </div>
        <div className="grid gap-4 sm:grid-cols-2">
          <div className="space-y-1.5">
            <div className="text-sm">{t.settings.debugModeDuration}</div>
            <Select
              value={String(settings.loggingDebugDurationHours)}
              onValueChange={(value) => onSettingsChange(withDebugDuration(settings, Number(value)))}
            >
              <SelectTrigger aria-label={t.settings.debugModeDuration} className="w-40">
                <SelectValue />
              </SelectTrigger>
              <SelectContent>
                {DEBUG_DURATIONS.map((entry) => (
                  <SelectItem key={entry.hours} value={String(entry.hours)}>
                    {entry.label}
                  </SelectItem>
                ))}
              </SelectContent>
            </Select>
            {/* With debug logging off nothing expires, and "manual" would
                contradict the duration chosen above. */}
            {settings.loggingDebugEnabled && (
              <p className="text-muted-foreground text-xs" data-testid="debug-expiry">
                {expiryText}
              </p>
            )}
          </div>
          <div className="space-y-1.5">
            <div className="text-sm">{t.settings.debugLogMaxSize}</div>
            <input
              type="number"
              min={MIN_DEBUG_LOG_MIB}
              max={MAX_DEBUG_LOG_MIB}
              aria-label={t.settings.debugLogMaxSize}
              className="border-input w-32 rounded-md border bg-transparent px-3 py-1.5 text-sm"
              value={sizeText}
              onChange={(event) => {
                setSizeText(event.target.value)
                onSettingsChange(withDebugLogLimit(settings, event.target.value))
              }}
              onBlur={() => setSizeText(String(debugLogMiB(settings)))}
            />
            <p className="text-muted-foreground text-xs">{t.settings.debugLogMaxSizeDescription}</p>
          </div>
        </div>
        <div className="flex flex-wrap gap-2">
          <Button
            variant="outline"
            size="sm"
            disabled={running !== null}
            onClick={() =>
              runAction(
                'open',
                async () => {
                  await openPathWithSystem(logFolderOf(logPath))
                  return t.settings.logDiagnosticsOpenSuccess
                },
                'Failed to open log directory',
              )
            }
          >
            {t.settings.logDiagnosticsOpen}
          </Button>
          <Button
            variant="outline"
            size="sm"
            disabled={running !== null}
            onClick={() =>
              runAction(
                'export',
                async () => {
                  downloadBlob(await fetchDiagnosticsBundle(), diagnosticsFileName())
                  return t.settings.logDiagnosticsExportSuccess
                },
                'Failed to export diagnostics',
              )
            }
          >
            {t.settings.logDiagnosticsExport}
          </Button>
          <Button
            variant="destructive"
            size="sm"
            disabled={running !== null}
            onClick={() =>
              runAction(
                'clear',
                async () => {
                  await clearServerLogs()
                  return t.settings.logDiagnosticsClearSuccess
                },
                'Failed to clear logs',
              )
            }
          >
            {t.settings.logDiagnosticsClear}
          </Button>
        </div>
        {message && <p className="text-muted-foreground text-xs" role="status">{message}</p>}
      </section>
    </div>
  )
}
