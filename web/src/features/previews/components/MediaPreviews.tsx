import { FastForward, FileImage, FileType, FileVideo, Music, Pause, Play, Rewind } from 'lucide-react'
import { lazy, Suspense, useEffect, useRef, useState } from 'react'
import { readFile } from '../../../lib/native/fs'
import { useTheme } from '../../../theme/ThemeProvider'
import { Button } from '../../../components/ui/button'
import { mergeClassNames } from '../../../components/ui/merge-class-names'
import type { Artifact } from '../../../lib/artifact'
import {
  audioMimeType,
  fileExtension,
  imageMimeType,
  isRemoteUrl,
  languageForFile,
  nameWithoutExtension,
  toWindowsPath,
  videoMimeType,
} from '../../../lib/file-utils'
import { openFileWithSystem } from '../../../services/open-file'
import { QuietFallback } from '../../../components/ui/quiet-fallback'
import { FileTooLargeView, PreviewError, PreviewLoading } from './PreviewStates'
import { bytesToBlob, errorText, remoteAddress } from '../model/read-file'
import { usePreviewLoad } from '../hooks/use-preview-bytes'
import { StillImage } from './StillImage'
import { makePictureUrl, revokePictureUrl } from '../model/picture-urls'

function isAddressContent(content: string | undefined): content is string {
  return !!content && (content.startsWith('data:') || content.startsWith('http'))
}

const revoke = (url: string) => URL.revokeObjectURL(url)

function openPath(artifact: Artifact): () => void {
  return () => {
    if (artifact.path) void openFileWithSystem(artifact.path)
  }
}

export function ImagePreview({ artifact }: { artifact: Artifact }) {
  const direct = isAddressContent(artifact.content)
  const state = usePreviewLoad(
    direct ? undefined : artifact.path,
    'image',
    '[Image Preview]',
    'No image file path available',
    (bytes) => makePictureUrl(bytesToBlob(bytes, imageMimeType(artifact.name))),
    revokePictureUrl,
  )
  if (direct) return <ImageFrame src={artifact.content!} name={artifact.name} />
  if (state.status === 'loading') return <PreviewLoading text="Loading image..." />
  if (state.status === 'tooLarge')
    return <FileTooLargeView artifact={artifact} fileSize={state.size} icon={<FileImage className="size-10" />} onOpenExternal={openPath(artifact)} />
  if (state.status === 'error') return <PreviewError name={artifact.name} error={state.error} />
  return <ImageFrame src={state.value} name={artifact.name} still />
}

function ImageFrame({ src, name, still = false }: { src: string; name: string; still?: boolean }) {
  const className = 'max-h-full max-w-full object-contain'
  return (
    <div className="flex h-full items-center justify-center overflow-auto p-4">
      {still ? <StillImage src={src} alt={name} className={className} /> : <img src={src} alt={name} className={className} />}
    </div>
  )
}

// pdf.js and its worker load only when a PDF is shown.
const PdfDocumentView = lazy(() => import('./PdfDocumentView'))

const asBytes = (bytes: Uint8Array) => bytes

// PDFs are drawn in the page with pdf.js, in the desktop shell as in a
// browser; the system's PDF reader stays one click away.
export function PdfPreview({ artifact }: { artifact: Artifact }) {
  const state = usePreviewLoad(artifact.path, 'PDF', '[PDF Preview]', 'No PDF file path available', asBytes)
  const openExternal = artifact.path && !isRemoteUrl(artifact.path) ? openPath(artifact) : undefined
  if (!artifact.path) return <PreviewError name={artifact.name} error="No PDF file path available" />
  if (state.status === 'loading') return <PreviewLoading text="Loading PDF..." />
  if (state.status === 'tooLarge') return <FileTooLargeView artifact={artifact} fileSize={state.size} onOpenExternal={openPath(artifact)} />
  if (state.status === 'error')
    return <PreviewError name={artifact.name} error={state.error} openLabel={openExternal ? 'Open in System App' : undefined} onOpen={openExternal} />
  return (
    <Suspense fallback={<PreviewLoading text="Loading PDF..." />}>
      <PdfDocumentView bytes={state.value} name={artifact.name} onOpenExternal={openExternal} />
    </Suspense>
  )
}

// Audio and video addresses go to the player as they are; a local file
// becomes an object URL of its type, revoked when the artifact changes.
function useMediaSource(
  artifact: Artifact,
  missing: string,
  tag: string,
  mimeType: (name: string) => string,
  sizeLimited: boolean,
): { src?: string; error?: string; tooLarge?: number } {
  const direct = isAddressContent(artifact.content) ? artifact.content : undefined
  const path = artifact.path ? toWindowsPath(artifact.path) : undefined
  const remote = !direct && path && isRemoteUrl(path) ? remoteAddress(path) : undefined
  const local = !direct && !remote ? path : undefined
  const limited = usePreviewLoad(
    sizeLimited ? local : undefined,
    'image',
    tag,
    missing,
    (bytes) => URL.createObjectURL(bytesToBlob(bytes, mimeType(artifact.name))),
    revoke,
  )
  const [unlimitedLoad, setUnlimitedLoad] = useState<{ path: string; src?: string; error?: string } | null>(null)
  useEffect(() => {
    if (sizeLimited || !local) return
    let current = true
    let made: string | undefined
    const setUnlimited = (value: { src?: string; error?: string }) => setUnlimitedLoad({ path: local, ...value })
    readFile(local)
      .then((bytes) => {
        made = URL.createObjectURL(bytesToBlob(bytes, mimeType(artifact.name)))
        if (current) setUnlimited({ src: made })
        else revoke(made)
      })
      .catch((error: unknown) => {
        console.error(`${tag} Failed to load audio:`, error)
        if (current) setUnlimited({ error: errorText(error) })
      })
    return () => {
      current = false
      if (made) revoke(made)
    }
  }, [sizeLimited, local, tag, mimeType, artifact.name])
  if (direct) return { src: direct }
  if (remote) return { src: remote }
  if (!path) return { error: missing }
  if (!sizeLimited) return unlimitedLoad && unlimitedLoad.path === local ? unlimitedLoad : {}
  if (limited.status === 'ready') return { src: limited.value }
  if (limited.status === 'error') return { error: limited.error }
  if (limited.status === 'tooLarge') return { tooLarge: limited.size }
  return {}
}

function clock(seconds: number): string {
  if (!Number.isFinite(seconds)) return '0:00'
  const whole = Math.max(0, Math.floor(seconds))
  return `${Math.floor(whole / 60)}:${String(whole % 60).padStart(2, '0')}`
}

export function AudioPreview({ artifact }: { artifact: Artifact }) {
  const source = useMediaSource(artifact, 'No audio file path available', '[Audio Preview]', audioMimeType, false)
  const audio = useRef<HTMLAudioElement>(null)
  const [playing, setPlaying] = useState(false)
  const [time, setTime] = useState(0)
  const [duration, setDuration] = useState(Number.NaN)
  const [playError, setPlayError] = useState<string>()
  const title = nameWithoutExtension(artifact.name)
  const error = source.error ?? playError
  if (error) return <PreviewError name={artifact.name} error={error} />
  if (!source.src)
    return (
      <PreviewLoading text="Loading audio...">
        <Music className="size-16" aria-hidden />
        <div className="font-medium">{title}</div>
      </PreviewLoading>
    )
  const seek = (to: number) => {
    const element = audio.current
    if (!element) return
    const limit = Number.isFinite(element.duration) ? element.duration : 0
    element.currentTime = Math.min(Math.max(to, 0), limit)
  }
  const toggle = () => {
    const element = audio.current
    if (!element) return
    if (element.paused) element.play().catch((failure: unknown) => setPlayError(`Failed to play: ${errorText(failure)}`))
    else element.pause()
  }
  return (
    <div className="flex h-full flex-col items-center justify-center gap-4 p-6" data-testid="audio-preview">
      <div className={mergeClassNames('rounded-2xl bg-primary/10 p-8 transition-transform', playing && 'scale-105 shadow-lg shadow-primary/40')}>
        <Music className="size-16" aria-hidden />
      </div>
      <div className="text-lg font-medium">{title}</div>
      <div className="text-sm text-muted-foreground">{fileExtension(artifact.name).toUpperCase()} Audio</div>
      <div
        className="h-2 w-72 cursor-pointer rounded bg-muted"
        role="progressbar"
        onClick={(event) => {
          const box = event.currentTarget.getBoundingClientRect()
          if (Number.isFinite(duration) && box.width > 0) seek(((event.clientX - box.left) / box.width) * duration)
        }}
      >
        <div className="h-2 rounded bg-primary" style={{ width: `${Number.isFinite(duration) && duration > 0 ? (time / duration) * 100 : 0}%` }} />
      </div>
      <div className="flex w-72 justify-between text-xs text-muted-foreground">
        <span>{clock(time)}</span>
        <span>{clock(duration)}</span>
      </div>
      <div className="flex items-center gap-3">
        <Button variant="ghost" size="icon" title="Rewind 10s" aria-label="Rewind 10s" onClick={() => seek(time - 10)}>
          <Rewind />
        </Button>
        <Button size="icon-lg" aria-label={playing ? 'Pause' : 'Play'} disabled={!source.src} onClick={toggle}>
          {playing ? <Pause /> : <Play />}
        </Button>
        <Button variant="ghost" size="icon" title="Forward 10s" aria-label="Forward 10s" onClick={() => seek(time + 10)}>
          <FastForward />
        </Button>
      </div>
      <audio
        ref={audio}
        src={source.src}
        preload="metadata"
        onPlay={() => setPlaying(true)}
        onPause={() => setPlaying(false)}
        onEnded={() => setPlaying(false)}
        onTimeUpdate={(event) => setTime(event.currentTarget.currentTime)}
        onLoadedMetadata={(event) => setDuration(event.currentTarget.duration)}
        onError={(event) => setPlayError(`Audio error: ${event.currentTarget.error?.message || 'Unknown error'}`)}
      />
    </div>
  )
}

export function VideoPreview({ artifact }: { artifact: Artifact }) {
  const source = useMediaSource(artifact, 'No video file path available', '[Video Preview]', videoMimeType, true)
  if (source.tooLarge !== undefined)
    return <FileTooLargeView artifact={artifact} fileSize={source.tooLarge} icon={<FileVideo className="size-10" />} onOpenExternal={openPath(artifact)} />
  if (source.error) return <PreviewError name={artifact.name} error={source.error} openLabel="Open in Video Player" onOpen={openPath(artifact)} />
  if (!source.src)
    return (
      <PreviewLoading text="Loading video...">
        <div className="font-medium">{nameWithoutExtension(artifact.name)}</div>
      </PreviewLoading>
    )
  return (
    <div className="flex h-full flex-col items-center justify-center gap-2 p-4" data-testid="video-preview">
      <video src={source.src} controls preload="metadata" className="max-h-[70vh] max-w-full">
        Your browser does not support the video tag.
      </video>
      <div className="text-sm text-muted-foreground">{artifact.name}</div>
    </div>
  )
}

export function FontPreview({ artifact }: { artifact: Artifact }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
      <FileType className="size-10 text-muted-foreground" aria-hidden />
      <div className="font-medium">{artifact.name}</div>
      <div className="text-sm text-muted-foreground">Font files cannot be previewed in the app.</div>
      <Button variant="outline" size="sm" onClick={openPath(artifact)}>
        Open in Font Viewer
      </Button>
    </div>
  )
}

function prefersDark(): boolean {
  return typeof window !== 'undefined' && typeof window.matchMedia === 'function' && window.matchMedia('(prefers-color-scheme: dark)').matches
}

// The highlighter and its grammars come with the first code view.
const CodeView = lazy(() => import('./CodeView'))

export function CodePreview({ artifact }: { artifact: Artifact }) {
  const { theme } = useTheme()
  // A text file too large to load opens in this view too; say why it is empty.
  if (artifact.fileTooLarge && artifact.fileSize)
    return <FileTooLargeView artifact={artifact} fileSize={artifact.fileSize} onOpenExternal={openPath(artifact)} />
  if (!artifact.content) return <div className="p-6 text-sm text-muted-foreground">No content available</div>
  const dark = theme === 'dark' || (theme === 'system' && prefersDark())
  return (
    <Suspense fallback={<QuietFallback />}>
      <CodeView code={artifact.content} language={languageForFile(artifact)} dark={dark} />
    </Suspense>
  )
}
