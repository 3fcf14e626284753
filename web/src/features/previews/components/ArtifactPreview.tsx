import { Check, Copy, ExternalLink, File, Maximize2, Minimize2, SquarePen, X } from 'lucide-react'
import { useEffect, useState, type ReactNode } from 'react'
import { useLanguage } from '../../../i18n/LanguageProvider'
import { localServerFetch } from '../../../services/local-server'
import { openExternalLink } from '../../../components/markdown/open-link'
import { mergeClassNames } from '../../../components/ui/merge-class-names'
import type { SidebarArtifact } from '../../../lib/artifact'
import type { Artifact } from '../../../lib/artifact'
import { ArtifactPreviewContent } from './ArtifactPreviewContent'
import { openFileWithSystem } from '../../../services/open-file'
import { LivePreviewPanel } from './LivePreviewPanel'
import { CodePreview } from './MediaPreviews'
import { systemAppForType } from '../model/preview-text'
import { ToolbarButton } from './ToolbarButton'
import type { LivePreviewStatus } from '../hooks/useVitePreview'

export type PreviewView = 'preview' | 'code'
type PreviewMode = 'static' | 'live'

const CODE_VIEW_TYPES = new Set(['code', 'jsx', 'css', 'json', 'text'])
const EDITABLE_TYPES = new Set(['code', 'jsx', 'css', 'json', 'text', 'markdown'])
const EDITABLE_EXTENSIONS = new Set([
  'js', 'jsx', 'ts', 'tsx', 'py', 'rb', 'go', 'rs', 'java', 'cpp', 'c', 'h', 'hpp', 'css', 'scss', 'less', 'html', 'htm', 'json',
  'xml', 'yaml', 'yml', 'md', 'sql', 'sh', 'bash', 'zsh', 'toml', 'ini', 'conf', 'env', 'gitignore', 'dockerfile', 'makefile',
  'gradle', 'swift', 'kt', 'scala', 'php', 'vue', 'svelte',
])
const COPIED_MARK_MS = 2000

function extensionOf(name: string): string {
  const dot = name.lastIndexOf('.')
  return dot < 0 ? '' : name.slice(dot + 1).toLowerCase()
}

export function initialView(type: string): PreviewView {
  return CODE_VIEW_TYPES.has(type) ? 'code' : 'preview'
}

export function hasPreview(artifact: SidebarArtifact): boolean {
  const withData = !!(artifact.content || artifact.path)
  switch (artifact.type) {
    case 'html':
      return true
    case 'image':
    case 'pdf':
    case 'audio':
    case 'video':
      return withData
    case 'markdown':
    case 'csv':
      return !!artifact.content
    case 'spreadsheet':
    case 'document':
    case 'font':
    case 'presentation':
      return !!artifact.path
    default:
      return false
  }
}

const NO_CODE_TYPES = new Set(['image', 'pdf', 'document', 'spreadsheet', 'presentation'])

export function hasCode(artifact: SidebarArtifact): boolean {
  return !NO_CODE_TYPES.has(artifact.type) && !!artifact.content
}

function isEditable(artifact: SidebarArtifact): boolean {
  return EDITABLE_TYPES.has(artifact.type) || EDITABLE_EXTENSIONS.has(extensionOf(artifact.name))
}

async function openInEditor(path: string): Promise<void> {
  try {
    const response = await localServerFetch('/files/open-in-editor', { json: { path } })
    const reply = (await response.json()) as { success?: boolean; editor?: string; error?: string }
    if (reply.success) console.log('[ArtifactPreview] Opened in', reply.editor)
    else console.error('[ArtifactPreview] Failed to open in editor:', reply.error)
  } catch (error) {
    console.error('[ArtifactPreview] Failed to open in editor:', error)
  }
}

// Whether the local API server can run a development server (pending: null).
function useNodeAvailable(): boolean | null {
  const [available, setAvailable] = useState<boolean | null>(null)
  useEffect(() => {
    let cancelled = false
    localServerFetch('/preview/node-available')
      .then((response) => response.json() as Promise<{ available?: unknown }>)
      .then((reply) => {
        console.log('[ArtifactPreview] Node.js available:', reply.available)
        if (!cancelled) setAvailable(reply.available === true)
      })
      .catch((error: unknown) => {
        console.error('[ArtifactPreview] Failed to check Node.js availability:', error)
        if (!cancelled) setAvailable(false)
      })
    return () => {
      cancelled = true
    }
  }, [])
  return available
}

// The static page of an HTML artifact as an object URL, revoked when the
// content changes or the panel goes away.
function useStaticPageUrl(html: string | null): string | null {
  const [page, setPage] = useState<{ html: string; url: string } | null>(null)
  useEffect(() => {
    if (html === null) return
    const url = URL.createObjectURL(new Blob([html], { type: 'text/html' }))
    // eslint-disable-next-line react-hooks/set-state-in-effect -- the URL is made and revoked with this effect
    setPage({ html, url })
    return () => URL.revokeObjectURL(url)
  }, [html])
  return html !== null && page?.html === html ? page.url : null
}

function SegmentButton({ active, onClick, children }: { active: boolean; onClick: () => void; children: ReactNode }) {
  return (
    <button
      type="button"
      aria-pressed={active}
      onClick={onClick}
      className={mergeClassNames(
        'flex items-center gap-1.5 rounded px-2.5 py-1 text-xs font-medium transition-colors',
        active ? 'bg-background text-foreground shadow-xs' : 'text-muted-foreground hover:text-foreground',
      )}
    >
      {children}
    </button>
  )
}

function EmptyPanel({ onClose }: { onClose?: () => void }) {
  const { t } = useLanguage()
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="artifact-preview">
      <div className="flex items-center gap-2 border-b px-3 py-2 text-sm">
        <span className="flex-1 font-medium">{t.task.artifacts}</span>
        {onClose && (
          <ToolbarButton label={t.preview.close} onClick={onClose}>
            <X />
          </ToolbarButton>
        )}
      </div>
      <div className="text-muted-foreground flex flex-1 flex-col items-center justify-center gap-2 p-6 text-center">
        <File className="size-10" aria-hidden />
        <div className="text-foreground font-medium">{t.library.noFiles}</div>
        <div className="text-sm">Select an artifact from the right panel to preview</div>
      </div>
    </div>
  )
}

export interface ArtifactPreviewProps {
  artifact: SidebarArtifact | null
  onClose?: () => void
  livePreviewUrl?: string | null
  livePreviewStatus?: LivePreviewStatus
  livePreviewError?: string | null
  // Absent when no working folder is known for the task.
  onStartLivePreview?: () => void
  onStopLivePreview?: () => void
}

export function ArtifactPreview(props: ArtifactPreviewProps) {
  if (!props.artifact) return <EmptyPanel onClose={props.onClose} />
  return <ArtifactPanel {...props} artifact={props.artifact} />
}

function ArtifactPanel({
  artifact,
  onClose,
  livePreviewUrl = null,
  livePreviewStatus = 'idle',
  livePreviewError = null,
  onStartLivePreview,
  onStopLivePreview,
}: ArtifactPreviewProps & { artifact: SidebarArtifact }) {
  const { t, tt } = useLanguage()
  const nodeAvailable = useNodeAvailable()
  const [view, setView] = useState<PreviewView>(() => initialView(artifact.type))
  const [mode, setMode] = useState<PreviewMode>('static')
  const [fullscreen, setFullscreen] = useState(false)
  const [copied, setCopied] = useState(false)
  const [shownKey, setShownKey] = useState(`${artifact.id}\n${artifact.type}`)
  const [seenStatus, setSeenStatus] = useState(livePreviewStatus)

  const liveCapable = artifact.type === 'html' && nodeAvailable === true && !!onStartLivePreview

  const key = `${artifact.id}\n${artifact.type}`
  if (key !== shownKey) {
    setShownKey(key)
    setView(initialView(artifact.type))
  }
  if (seenStatus !== livePreviewStatus) {
    setSeenStatus(livePreviewStatus)
    if (livePreviewStatus === 'running' && liveCapable) setMode('live')
  }

  useEffect(() => {
    if (!copied) return
    const timer = setTimeout(() => setCopied(false), COPIED_MARK_MS)
    return () => clearTimeout(timer)
  }, [copied])

  const staticHtml = view === 'preview' && mode === 'static' && artifact.type === 'html' && artifact.content ? artifact.content : null
  const iframeSrc = useStaticPageUrl(staticHtml)

  const withPreview = hasPreview(artifact)
  const withCode = hasCode(artifact)
  const app = systemAppForType(artifact.type)
  const extension = extensionOf(artifact.name) || artifact.type
  const showLive = liveCapable && mode === 'live'

  const chooseLive = () => {
    setMode('live')
    if (livePreviewStatus === 'idle' && onStartLivePreview) onStartLivePreview()
  }

  const copy = async () => {
    try {
      await navigator.clipboard.writeText(artifact.content ?? '')
      setCopied(true)
    } catch (error) {
      console.error('[ArtifactPreview] Failed to copy:', error)
    }
  }

  const openInApp = async () => {
    if (!artifact.path) return
    if (!(await openFileWithSystem(artifact.path))) console.error('[ArtifactPreview] Failed to open file:', artifact.path)
  }

  let body
  if (view === 'code') body = <CodePreview artifact={artifact as Artifact} />
  else if (showLive)
    body = (
      <LivePreviewPanel
        previewUrl={livePreviewUrl}
        status={livePreviewStatus}
        error={livePreviewError}
        onStart={onStartLivePreview}
        onStop={onStopLivePreview}
      />
    )
  else body = <ArtifactPreviewContent artifact={artifact} iframeSrc={iframeSrc} />

  return (
    <div className={mergeClassNames('bg-background flex min-h-0 flex-col', fullscreen ? 'fixed inset-0 z-50' : 'h-full')} data-testid="artifact-preview">
      <div className="flex items-center gap-2 border-b px-3 py-2 text-sm">
        <span className="min-w-0 truncate font-medium" title={artifact.name}>
          {artifact.name}
        </span>
        <span className="bg-muted text-muted-foreground shrink-0 rounded px-1.5 py-0.5 text-[10px] font-semibold uppercase" data-testid="extension-badge">
          {extension}
        </span>
        <span className="flex-1" />
        {/* Only a file on disk goes to the system's program; agent HTML without one stays in the sandboxed preview. */}
        {app && artifact.path && (
          <ToolbarButton label={tt('preview.openInApp', { app: app.name })} onClick={() => void openInApp()}>
            <ExternalLink />
          </ToolbarButton>
        )}
        {artifact.path && isEditable(artifact) && (
          <ToolbarButton label={t.preview.openInEditor} onClick={() => void openInEditor(artifact.path!)}>
            <SquarePen />
          </ToolbarButton>
        )}
        <ToolbarButton label={fullscreen ? t.preview.exitFullscreen : t.preview.fullscreen} onClick={() => setFullscreen((value) => !value)}>
          {fullscreen ? <Minimize2 /> : <Maximize2 />}
        </ToolbarButton>
        {onClose && (
          <ToolbarButton label={t.preview.close} onClick={onClose}>
            <X />
          </ToolbarButton>
        )}
      </div>

      {(withCode || (liveCapable && view === 'preview')) && (
        <div className="flex items-center gap-2 border-b px-3 py-1.5" data-testid="preview-bar">
          {withPreview && withCode && (
            <div className="bg-muted flex rounded-md p-0.5" role="group">
              <SegmentButton active={view === 'preview'} onClick={() => setView('preview')}>
                {t.preview.preview}
              </SegmentButton>
              <SegmentButton active={view === 'code'} onClick={() => setView('code')}>
                {t.preview.code}
              </SegmentButton>
            </div>
          )}
          {liveCapable && view === 'preview' && (
            <div className="bg-muted flex rounded-md p-0.5" role="group">
              <SegmentButton active={mode === 'static'} onClick={() => setMode('static')}>
                {t.preview.static}
              </SegmentButton>
              <SegmentButton active={mode === 'live'} onClick={chooseLive}>
                {livePreviewStatus === 'running' && <span className="size-1.5 animate-pulse rounded-full bg-green-500" data-testid="live-dot" aria-hidden />}
                {t.preview.live}
              </SegmentButton>
            </div>
          )}
          {withCode && !withPreview && <span className="text-muted-foreground text-xs font-medium">{t.preview.code}</span>}
          <span className="flex-1" />
          {view === 'code' && withCode && (
            <button
              type="button"
              onClick={() => void copy()}
              className={mergeClassNames('flex items-center gap-1 text-xs', copied ? 'text-green-600' : 'text-muted-foreground hover:text-foreground')}
            >
              {copied ? <Check className="size-3.5" aria-hidden /> : <Copy className="size-3.5" aria-hidden />}
              {copied ? t.preview.copied : t.preview.copy}
            </button>
          )}
        </div>
      )}

      {artifact.type === 'html' && view === 'preview' && nodeAvailable === false && (
        <div className="border-b bg-amber-50 px-3 py-2 text-xs text-amber-900 dark:bg-amber-950 dark:text-amber-100" data-testid="node-notice">
          <div className="font-medium">{t.preview.nodeJsRequired}</div>
          <div>{t.preview.nodeJsRequiredHint}</div>
          <div className="mt-1 flex gap-3">
            <button type="button" className="underline" onClick={() => void openExternalLink(t.preview.nodeJsInstallUrl)}>
              {t.preview.installNodeJs}
            </button>
            <span>• {t.preview.useStaticPreviewInstead}</span>
          </div>
        </div>
      )}

      <div className="min-h-0 flex-1 overflow-auto">{body}</div>
    </div>
  )
}
