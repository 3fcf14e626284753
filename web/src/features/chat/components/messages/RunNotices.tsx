import { AlertCircle, AlertTriangle, Unplug } from 'lucide-react'
import { useLanguage } from '../../../../i18n/LanguageProvider'
import { describeRunResult, mapAgentError, RUN_INTERRUPTED_NOTICE } from '../../agent'
import type { AgentError } from '../../agent'
import { mergeClassNames } from '../../../../components/ui/merge-class-names'
import { requestSettingsDialog } from '../../../../services/open-settings'

export function resultLineText(message: string, cost?: number, duration?: number): string {
  let text = message
  if (typeof cost === 'number' && cost !== 0) text += ` · $ ${cost.toFixed(4)}`
  if (typeof duration === 'number' && duration !== 0) text += ` · ${(duration / 1000).toFixed(1)}s`
  return text
}

export function ResultLine({ subtype, cost, duration }: { subtype?: string; cost?: number; duration?: number }) {
  const { text, tone } = describeRunResult(subtype)
  return (
    <div
      data-testid="result-line"
      className={mergeClassNames(
        'flex items-center gap-2 rounded-lg px-3 py-2 text-sm',
        tone === 'warning' ? 'bg-amber-50 text-amber-800 dark:bg-amber-950/40 dark:text-amber-300' : 'bg-red-50 text-red-700 dark:bg-red-950/40 dark:text-red-300',
      )}
    >
      <AlertTriangle className="size-4 shrink-0" />
      <span>{resultLineText(text, cost, duration)}</span>
    </div>
  )
}

export function ErrorMessage({ message, error }: { message?: string; error?: AgentError }) {
  const { t } = useLanguage()
  const display = mapAgentError(error, message)
  const link = display.action === 'model' ? t.common.errors.configureModel : display.action === 'apiKey' ? t.common.errors.configureApiKey : null
  return (
    <div className="flex items-start gap-2 text-sm" data-testid="error-message">
      <span
        className={mergeClassNames(
          'flex size-6 shrink-0 items-center justify-center rounded-full',
          display.tone === 'warning' ? 'bg-amber-100 text-amber-600 dark:bg-amber-900/40' : 'bg-red-100 text-red-600 dark:bg-red-900/40',
        )}
      >
        <AlertCircle className="size-4" />
      </span>
      <div className="flex flex-col gap-1 pt-0.5">
        <span>{display.text}</span>
        {link && (
          <button type="button" className="text-primary self-start text-sm hover:underline" onClick={() => requestSettingsDialog('model')}>
            {link}
          </button>
        )}
      </div>
    </div>
  )
}

// A notice of the interface about the run itself, in the page's language.
export function RunNotice({ notice }: { notice?: string }) {
  const { t } = useLanguage()
  if (notice !== RUN_INTERRUPTED_NOTICE) return null
  return (
    <div data-testid="run-notice" className="text-muted-foreground bg-muted/60 flex items-center gap-2 rounded-lg px-3 py-2 text-sm">
      <Unplug className="size-4 shrink-0" />
      <span>{t.task.runInterrupted}</span>
    </div>
  )
}
