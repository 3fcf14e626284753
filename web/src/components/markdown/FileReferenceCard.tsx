import { Check, Copy, File, FileCode, FileImage, FileMusic, FileSpreadsheet, FileText, FileVideo, Folder, FolderOpen, Presentation } from 'lucide-react'
import { useEffect, useState, type ComponentType } from 'react'
import { stat } from '../../lib/native/fs'
import { useLanguage } from '../../i18n/LanguageProvider'
import { copyText } from '../../lib/clipboard'
import { onFilesMayHaveChanged } from '../../lib/file-events'
import { openPathWithSystem } from '../../services/open-file'
import { mergeClassNames } from '../ui/merge-class-names'
import { middleTruncatePath, type FileReference } from './file-references'
import { formatFileSize } from './file-size'

interface Look {
  icon: ComponentType<{ className?: string }>
  colour: string
}

const CODE = new Set(['js', 'jsx', 'ts', 'tsx', 'py', 'java', 'cpp', 'c', 'h', 'cs', 'rb', 'go', 'rs', 'php', 'swift', 'kt'])

export function fileReferenceLook(name: string, isDirectory: boolean): Look {
  if (isDirectory) return { icon: Folder, colour: 'text-amber-500' }
  const dot = name.lastIndexOf('.')
  const extension = dot >= 0 ? name.slice(dot + 1).toLowerCase() : ''
  if (extension === 'pdf') return { icon: FileText, colour: 'text-red-500' }
  if (['doc', 'docx'].includes(extension)) return { icon: FileText, colour: 'text-blue-500' }
  if (['xls', 'xlsx'].includes(extension)) return { icon: FileSpreadsheet, colour: 'text-green-500' }
  if (['ppt', 'pptx'].includes(extension)) return { icon: Presentation, colour: 'text-orange-500' }
  if (['png', 'jpg', 'jpeg', 'gif', 'svg', 'webp', 'bmp', 'ico'].includes(extension)) return { icon: FileImage, colour: 'text-purple-500' }
  if (['mp3', 'wav', 'ogg', 'flac', 'm4a', 'aac'].includes(extension)) return { icon: FileMusic, colour: 'text-cyan-500' }
  if (['mp4', 'avi', 'mov', 'wmv', 'flv', 'mkv', 'webm'].includes(extension)) return { icon: FileVideo, colour: 'text-pink-500' }
  if (CODE.has(extension)) {
    if (['py', 'ts', 'tsx'].includes(extension)) return { icon: FileCode, colour: 'text-blue-500' }
    if (['js', 'jsx'].includes(extension)) return { icon: FileCode, colour: 'text-yellow-500' }
    return { icon: FileCode, colour: 'text-slate-500' }
  }
  return { icon: File, colour: 'text-gray-500' }
}

// The folder to show: a directory itself, else the file's parent.
export function folderToOpen(path: string, isDirectory: boolean): string {
  if (isDirectory) return path
  const trimmed = path.replace(/[\\/]+$/, '')
  const cut = Math.max(trimmed.lastIndexOf('/'), trimmed.lastIndexOf('\\'))
  return cut > 0 ? trimmed.slice(0, cut) : path
}

export function FileReferenceCard({ reference }: { reference: FileReference }) {
  const { t } = useLanguage()
  const hintedDirectory = reference.kindHint === 'directory'
  const [status, setStatus] = useState<{ key: string; isDirectory: boolean; size?: number } | null>(null)
  const [copied, setCopied] = useState(false)
  const key = `${reference.path}\n${reference.kindHint}`

  useEffect(() => {
    let current = true
    // Paths the host may not read (outside the scopes, "~" forms) keep
    // their card without a size. Read again when files may have changed, so
    // the size is never one the file had before.
    const read = () =>
      stat(reference.path).then(
        (info) => current && setStatus({ key, isDirectory: hintedDirectory || info.isDirectory, size: info.isFile ? info.size : undefined }),
        () => current && setStatus({ key, isDirectory: hintedDirectory }),
      )
    void read()
    const stop = onFilesMayHaveChanged(() => void read())
    return () => {
      current = false
      stop()
    }
  }, [key, reference.path, hintedDirectory])

  useEffect(() => {
    if (!copied) return
    const timer = setTimeout(() => setCopied(false), 2000)
    return () => clearTimeout(timer)
  }, [copied])

  const known = status?.key === key ? status : null
  const isDirectory = known?.isDirectory ?? hintedDirectory
  const look = fileReferenceLook(reference.name, isDirectory)
  const Icon = look.icon
  const size = !isDirectory ? known?.size : undefined

  const copy = () => {
    copyText(reference.path).then(
      () => setCopied(true),
      (error: unknown) => console.error('Failed to copy:', error),
    )
  }
  const open = () => {
    openPathWithSystem(folderToOpen(reference.path, isDirectory)).catch((error: unknown) => console.error('Failed to open folder:', error))
  }

  return (
    <div className="border-border bg-card @container flex items-center gap-3 rounded-lg border px-3 py-2" data-testid="file-reference-card">
      <div className={mergeClassNames('bg-muted flex size-9 shrink-0 items-center justify-center rounded-md', look.colour)}>
        <Icon className="size-5" />
      </div>
      <div className="min-w-0 flex-1">
        <div className="flex items-center gap-2">
          <span className="text-foreground truncate text-sm font-medium">
            {reference.name}
            {isDirectory ? '/' : ''}
          </span>
          {size !== undefined && <span className="lumen-badge shrink-0">{formatFileSize(size)}</span>}
        </div>
        <div className="text-muted-foreground truncate font-mono text-xs" title={reference.path}>
          {middleTruncatePath(reference.path, 72)}
        </div>
      </div>
      {/* In a narrow card the two actions show only their icons, so the name keeps the room. */}
      <button
        type="button"
        onClick={copy}
        title={copied ? t.common.copied : t.common.copy}
        className="text-muted-foreground hover:text-foreground flex shrink-0 items-center gap-1 rounded px-2 py-1 text-xs whitespace-nowrap"
      >
        {copied ? <Check className="size-3.5" /> : <Copy className="size-3.5" />}
        <span className="sr-only @md:not-sr-only">{copied ? t.common.copied : t.common.copy}</span>
      </button>
      <button
        type="button"
        onClick={open}
        title={t.preview.openInFolder}
        className="text-muted-foreground hover:text-foreground flex shrink-0 items-center gap-1 rounded px-2 py-1 text-xs whitespace-nowrap"
      >
        <FolderOpen className="size-3.5" />
        <span className="sr-only @md:not-sr-only">{t.preview.openInFolder}</span>
      </button>
    </div>
  )
}
