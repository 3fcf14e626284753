import { Check, Download, LoaderCircle, Trash2, Upload, type LucideIcon } from 'lucide-react'
import { useEffect, useRef, useState } from 'react'
import { Button } from '../../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../components/ui/dialog'
import { mergeClassNames } from '../../components/ui/merge-class-names'
import { useLanguage } from '../../i18n/LanguageProvider'
import { openOneFileDialog, saveDialog } from '../../lib/native/dialog'
import { readTextFile, writeTextFile } from '../../lib/native/fs'
import { join, resolveDirectory } from '../../lib/native/path'
import { backupFileName, backupText, buildBackup, clearData, importBackupText, type ClearKind } from './backup'
import { fileErrorText } from '../error-text'

type ActionStatus = 'idle' | 'loading' | 'success' | 'error'
type Action = 'export' | 'import' | 'clear'

const JSON_FILTER = [{ name: 'JSON', extensions: ['json'] }]

// The proposed name, in the Downloads folder where there is one.
async function proposedBackupPath(): Promise<string> {
  try {
    return await join(await resolveDirectory('download'), backupFileName())
  } catch {
    return backupFileName()
  }
}


export function DataSettings() {
  const { t } = useLanguage()
  const [statuses, setStatuses] = useState<Record<Action, ActionStatus>>({ export: 'idle', import: 'idle', clear: 'idle' })
  const [error, setError] = useState('')
  const [chooserOpen, setChooserOpen] = useState(false)
  const [confirming, setConfirming] = useState<ClearKind | null>(null)
  const timers = useRef<ReturnType<typeof setTimeout>[]>([])

  useEffect(() => {
    const pending = timers.current
    return () => pending.forEach(clearTimeout)
  }, [])

  const setStatus = (action: Action, status: ActionStatus) => setStatuses((current) => ({ ...current, [action]: status }))
  const later = (ms: number, work: () => void) => timers.current.push(setTimeout(work, ms))
  const failed = (action: Action, label: string, fallback: string, failure: unknown) => {
    console.error(`[DataSettings] ${label} failed:`, failure)
    setError(fileErrorText(failure, fallback, t.settings))
    setStatus(action, 'error')
    later(3000, () => setStatus(action, 'idle'))
  }
  const succeededThenReload = (action: Action) => {
    setStatus(action, 'success')
    later(1500, () => {
      setStatus(action, 'idle')
      window.location.reload()
    })
  }

  const onExport = async () => {
    setStatus('export', 'loading')
    setError('')
    try {
      const text = backupText(await buildBackup())
      const path = await saveDialog({ filters: JSON_FILTER, defaultPath: await proposedBackupPath() })
      if (!path) {
        setStatus('export', 'idle')
        return
      }
      await writeTextFile(path, text)
      setStatus('export', 'success')
      later(2000, () => setStatus('export', 'idle'))
    } catch (failure) {
      failed('export', 'Export', t.settings.dataExportFailed, failure)
    }
  }

  const onImport = async () => {
    setStatus('import', 'loading')
    setError('')
    try {
      const path = await openOneFileDialog({ filters: JSON_FILTER })
      if (!path) {
        setStatus('import', 'idle')
        return
      }
      await importBackupText(await readTextFile(path))
      succeededThenReload('import')
    } catch (failure) {
      failed('import', 'Import', t.settings.dataImportFailed, failure)
    }
  }

  const onClear = async (kind: ClearKind) => {
    setStatus('clear', 'loading')
    setError('')
    setChooserOpen(false)
    setConfirming(null)
    try {
      await clearData(kind)
      succeededThenReload('clear')
    } catch (failure) {
      failed('clear', 'Clear', t.settings.dataClearFailed, failure)
    }
  }

  const cards: {
    action: Action
    title: string
    description: string
    button: string
    loading: string
    icon: LucideIcon
  }[] = [
    { action: 'export', title: t.settings.dataExport, description: t.settings.dataExportDescription, button: t.settings.dataExportButton, loading: t.settings.dataExporting, icon: Download },
    { action: 'import', title: t.settings.dataImport, description: t.settings.dataImportDescription, button: t.settings.dataImportButton, loading: t.settings.dataImporting, icon: Upload },
    { action: 'clear', title: t.settings.dataClear, description: t.settings.dataClearDescription, button: t.settings.dataClearButton, loading: t.settings.dataClearing, icon: Trash2 },
  ]

  const options: { kind: ClearKind; title: string; description: string }[] = [
    { kind: 'tasks', title: t.settings.dataClearTasksOnly, description: t.settings.dataClearTasksOnlyDescription },
    { kind: 'settings', title: t.settings.dataClearSettingsOnly, description: t.settings.dataClearSettingsOnlyDescription },
    { kind: 'all', title: t.settings.dataClearAll, description: t.settings.dataClearAllDescription },
  ]
  const confirmText: Record<ClearKind, string> = {
    tasks: t.settings.dataClearTasksConfirm,
    settings: t.settings.dataClearSettingsConfirm,
    all: t.settings.dataClearAllConfirm,
  }

  return (
    <div className="max-w-2xl space-y-4">
      <p className="text-muted-foreground text-sm">{t.settings.dataDescription}</p>
      {cards.map((card) => {
        const status = statuses[card.action]
        const Icon = card.icon
        return (
          <section
            key={card.action}
            className={mergeClassNames('lumen-card flex items-center justify-between gap-4 p-4', card.action === 'clear' && 'border-destructive/50')}
          >
            <div>
              <h3 className="text-sm font-medium">{card.title}</h3>
              <p className="text-muted-foreground text-xs">{card.description}</p>
            </div>
            <Button
              variant={card.action === 'clear' ? 'destructive' : 'outline'}
              disabled={status === 'loading'}
              onClick={() => {
                if (card.action === 'export') void onExport()
                else if (card.action === 'import') void onImport()
                else setChooserOpen(true)
              }}
              data-status={status}
            >
              {status === 'loading' ? (
                <>
                  <LoaderCircle className="animate-spin" />
                  {card.loading}
                </>
              ) : status === 'success' ? (
                <>
                  <Check className="text-green-600" />
                  {t.settings.dataSuccess}
                </>
              ) : (
                <>
                  <Icon />
                  {card.button}
                </>
              )}
            </Button>
          </section>
        )
      })}
      {error && (
        <div className="border-destructive/50 bg-destructive/10 text-destructive rounded-lg border p-3 text-sm" role="alert">
          {error}
        </div>
      )}

      <Dialog open={chooserOpen} onOpenChange={setChooserOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t.settings.dataClearConfirmTitle}</DialogTitle>
            <DialogDescription>{t.settings.dataClearConfirmDescription}</DialogDescription>
          </DialogHeader>
          <div className="space-y-2">
            {options.map((option) => (
              <button
                key={option.kind}
                type="button"
                onClick={() => setConfirming(option.kind)}
                className={mergeClassNames(
                  'hover:bg-accent w-full rounded-lg border p-3 text-left',
                  option.kind === 'all' && 'border-destructive/50 text-destructive',
                )}
              >
                <div className="text-sm font-medium">{option.title}</div>
                <div className="text-muted-foreground text-xs">{option.description}</div>
              </button>
            ))}
          </div>
          <DialogFooter>
            <Button variant="outline" onClick={() => setChooserOpen(false)}>
              {t.settings.dataCancel}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>

      <Dialog open={confirming !== null} onOpenChange={(open) => !open && setConfirming(null)}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t.settings.dataConfirmTitle}</DialogTitle>
            <DialogDescription>{confirming ? confirmText[confirming] : ''}</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setConfirming(null)}>
              {t.settings.dataCancel}
            </Button>
            <Button variant="destructive" onClick={() => confirming && void onClear(confirming)}>
              {t.settings.dataConfirmClear}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  )
}
