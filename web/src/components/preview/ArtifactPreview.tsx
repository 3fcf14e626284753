import { X } from 'lucide-react'
import { MarkdownMessage } from '../markdown/MarkdownMessage'
import type { SidebarArtifact } from '../right-sidebar/artifact-derivation'
import type { Artifact } from './artifact'
import { openFileWithSystem } from './file-utils'
import { FilePreview, fileViewerFor } from './FilePreview'
import { CodePreview } from './MediaPreviews'
import { FileTooLargeView } from './PreviewStates'

// Agent-written HTML runs in a frame with scripts but an opaque origin: it
// can reach neither this page nor the desktop bridge.
export function StaticHtmlFrame({ html, title }: { html: string; title: string }) {
  return <iframe title={title} sandbox="allow-scripts" srcDoc={html} className="h-full w-full border-0 bg-white" data-testid="html-preview" />
}

function body(artifact: SidebarArtifact) {
  const asArtifact = artifact as Artifact
  if (artifact.fileTooLarge)
    return (
      <FileTooLargeView
        artifact={artifact}
        fileSize={artifact.fileSize ?? 0}
        onOpenExternal={() => artifact.path && void openFileWithSystem(artifact.path)}
      />
    )
  if (fileViewerFor(asArtifact)) return <FilePreview artifact={asArtifact} />
  if (artifact.type === 'html' && artifact.content) return <StaticHtmlFrame html={artifact.content} title={artifact.name} />
  if (artifact.type === 'markdown' && artifact.content)
    return (
      <div className="h-full overflow-auto p-6">
        <MarkdownMessage content={artifact.content} />
      </div>
    )
  return (
    <div className="h-full overflow-auto">
      <CodePreview artifact={asArtifact} />
    </div>
  )
}

export function ArtifactPreview({ artifact, onClose }: { artifact: SidebarArtifact; onClose: () => void }) {
  return (
    <div className="flex h-full min-h-0 flex-col" data-testid="artifact-preview">
      <div className="flex items-center gap-2 border-b px-3 py-2 text-sm">
        <span className="min-w-0 flex-1 truncate font-medium" title={artifact.name}>
          {artifact.name}
        </span>
        <button aria-label="Close" onClick={onClose}>
          <X className="size-4" />
        </button>
      </div>
      <div className="min-h-0 flex-1">{body(artifact)}</div>
    </div>
  )
}
