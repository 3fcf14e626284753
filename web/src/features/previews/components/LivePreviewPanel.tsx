import { AlertCircle, ExternalLink, Globe, Loader2, Maximize2, Minimize2, RefreshCw, Square } from 'lucide-react'
import { useEffect, useState, type ReactNode } from 'react'
import { useLanguage } from '../../../i18n/LanguageProvider'
import { openExternalLink } from '../../../components/markdown/open-link'
import { Button } from '../../../components/ui/button'
import { mergeClassNames } from '../../../components/ui/merge-class-names'
import { ToolbarButton } from './ToolbarButton'
import type { LivePreviewStatus } from '../hooks/useVitePreview'

const DOT: Record<LivePreviewStatus, string> = {
  running: 'bg-green-500',
  starting: 'bg-yellow-500 animate-pulse',
  error: 'bg-red-500',
  idle: 'bg-gray-400',
}

function Centered({ children }: { children: ReactNode }) {
  return <div className="text-muted-foreground flex flex-1 flex-col items-center justify-center gap-3 p-6 text-center">{children}</div>
}

export function LivePreviewPanel({
  previewUrl,
  status,
  error,
  onStart,
  onStop,
}: {
  previewUrl: string | null
  status: LivePreviewStatus
  error: string | null
  onStart?: () => void
  onStop?: () => void
}) {
  const { t } = useLanguage()
  const [frameKey, setFrameKey] = useState(0)
  const [fullscreen, setFullscreen] = useState(false)
  const address = status === 'starting' ? null : previewUrl
  const refresh = () => setFrameKey((key) => key + 1)

  // The shortcut that would reload the whole web view reloads the preview.
  useEffect(() => {
    const onKey = (event: KeyboardEvent) => {
      if ((event.ctrlKey || event.metaKey) && event.key.toLowerCase() === 'r') {
        event.preventDefault()
        setFrameKey((key) => key + 1)
      }
    }
    window.addEventListener('keydown', onKey)
    return () => window.removeEventListener('keydown', onKey)
  }, [])

  const header = (
    <div className="flex items-center gap-2 border-b px-3 py-1.5 text-sm" data-testid="live-preview-header">
      <span className={mergeClassNames('size-2 shrink-0 rounded-full', DOT[status])} data-status={status} aria-hidden />
      <span className="shrink-0 font-medium whitespace-nowrap">{t.preview.livePreview}</span>
      {address && (
        <span className="text-muted-foreground min-w-0 truncate" data-testid="live-preview-address">
          | {address}
        </span>
      )}
      <span className="flex-1" />
      {status === 'running' && (
        <ToolbarButton label={t.preview.refreshHint} onClick={refresh}>
          <RefreshCw />
        </ToolbarButton>
      )}
      {address && (
        <ToolbarButton label={t.preview.openInNewTab} onClick={() => void openExternalLink(address)}>
          <ExternalLink />
        </ToolbarButton>
      )}
      <ToolbarButton label={fullscreen ? t.preview.exitFullscreen : t.preview.fullscreen} onClick={() => setFullscreen((value) => !value)}>
        {fullscreen ? <Minimize2 /> : <Maximize2 />}
      </ToolbarButton>
      {status === 'running' && onStop && (
        <ToolbarButton label={t.preview.stopServer} onClick={onStop}>
          <Square />
        </ToolbarButton>
      )}
    </div>
  )

  let body: ReactNode
  if (status === 'starting')
    body = (
      <Centered>
        <Loader2 className="size-8 animate-spin" aria-hidden />
        <div className="text-foreground font-medium">{t.preview.startingServer}</div>
        <div className="text-sm">{t.preview.installingDeps}</div>
        <div className="text-xs">{t.preview.firstRunHint}</div>
      </Centered>
    )
  else if (status === 'error' && error)
    body = (
      <Centered>
        <AlertCircle className="text-destructive size-8" aria-hidden />
        <div className="text-foreground font-medium">{t.preview.previewError}</div>
        <div className="max-w-md text-sm break-words" role="alert">
          {error}
        </div>
        {onStart && (
          <Button variant="outline" size="sm" onClick={onStart}>
            {t.preview.retry}
          </Button>
        )}
      </Centered>
    )
  else if (status === 'idle' || !previewUrl)
    body = (
      <Centered>
        <Globe className="size-8" aria-hidden />
        <div className="text-foreground font-medium">{t.preview.livePreview}</div>
        <div className="max-w-md text-sm">{t.preview.livePreviewHint}</div>
        {onStart && (
          <Button size="sm" onClick={onStart}>
            {t.preview.startPreview}
          </Button>
        )}
      </Centered>
    )
  else
    body = (
      <div className="min-h-0 flex-1 bg-white">
        <iframe key={frameKey} src={previewUrl} title={t.preview.livePreview} className="h-full w-full border-0" data-testid="live-preview-frame" />
      </div>
    )

  return (
    <div className={mergeClassNames('bg-background flex min-h-0 flex-col', fullscreen ? 'fixed inset-0 z-50' : 'h-full')} data-testid="live-preview">
      {header}
      {body}
    </div>
  )
}
