import { X } from 'lucide-react'
import { MarkdownMessage } from '../markdown/MarkdownMessage'
import type { SidebarArtifact } from '../right-sidebar/artifact-derivation'
import type { Artifact } from './artifact'
import { openFileWithSystem } from './file-utils'
import { FilePreview, fileViewerFor } from './FilePreview'
import { CodePreview } from './MediaPreviews'
import { FileTooLargeView } from './PreviewStates'
import { parseCsv, parseFrontMatter } from './preview-text'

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
  if (artifact.type === 'markdown' && artifact.content) {
    const { frontmatter, content } = parseFrontMatter(artifact.content)
    return (
      <div className="h-full overflow-auto p-6" data-testid="markdown-preview">
        {frontmatter && (
          <table className="mb-4 text-sm" data-testid="front-matter">
            <tbody>
              {Object.entries(frontmatter).map(([key, value]) => (
                <tr key={key}>
                  <td className="border px-2 py-1 font-medium">{key}</td>
                  <td className="border px-2 py-1" title={value}>
                    {value.length > 100 ? `${value.slice(0, 100)}...` : value}
                  </td>
                </tr>
              ))}
            </tbody>
          </table>
        )}
        <MarkdownMessage content={content} />
      </div>
    )
  }
  if (artifact.type === 'csv' && artifact.content) {
    const [header = [], ...rows] = parseCsv(artifact.content)
    return (
      <div className="h-full overflow-auto" data-testid="csv-preview">
        <table className="border-collapse text-sm">
          <thead className="sticky top-0 bg-muted">
            <tr>
              {header.map((cell, index) => (
                <th key={index} className="border px-2 py-1 text-left">
                  {cell}
                </th>
              ))}
            </tr>
          </thead>
          <tbody>
            {rows.map((row, rowIndex) => (
              <tr key={rowIndex}>
                {row.map((cell, index) => (
                  <td key={index} className="border px-2 py-1">
                    {cell}
                  </td>
                ))}
              </tr>
            ))}
          </tbody>
        </table>
      </div>
    )
  }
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
