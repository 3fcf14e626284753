import { FileWarning, Loader2 } from 'lucide-react'
import type { ReactNode } from 'react'
import { Button } from '../../../components/ui/button'
import type { Artifact } from '../../../lib/artifact'
import { formatFileSize } from '../../../lib/file-utils'

export function PreviewLoading({ text, children }: { text: string; children?: ReactNode }) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 text-muted-foreground" role="status">
      {children}
      <Loader2 className="size-6 animate-spin" aria-hidden />
      <span className="text-sm">{text}</span>
    </div>
  )
}

export function PreviewError({
  name,
  error,
  openLabel,
  onOpen,
}: {
  name: string
  error: string
  openLabel?: string
  onOpen?: () => void
}) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center" role="alert">
      <FileWarning className="size-10 text-muted-foreground" aria-hidden />
      <div className="font-medium">{name}</div>
      <div className="max-w-md text-sm text-muted-foreground">{error}</div>
      {openLabel && onOpen && (
        <Button variant="outline" size="sm" onClick={onOpen}>
          {openLabel}
        </Button>
      )}
    </div>
  )
}

export function FileTooLargeView({
  artifact,
  fileSize,
  icon,
  onOpenExternal,
}: {
  artifact: Pick<Artifact, 'name'>
  fileSize: number
  icon?: ReactNode
  onOpenExternal: () => void
}) {
  return (
    <div className="flex h-full flex-col items-center justify-center gap-3 p-6 text-center" data-testid="file-too-large">
      {icon ?? <FileWarning className="size-10 text-muted-foreground" aria-hidden />}
      <div className="font-medium">{artifact.name}</div>
      <div className="text-sm text-muted-foreground">File size: {formatFileSize(fileSize)}</div>
      <div className="text-sm text-muted-foreground">This file is too large to preview in the app.</div>
      <Button variant="outline" size="sm" onClick={onOpenExternal}>
        Open in System App
      </Button>
    </div>
  )
}
