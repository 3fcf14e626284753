import { Code, File, FileText } from 'lucide-react'
import type { ComponentProps, ReactNode } from 'react'
import ReactMarkdown from 'react-markdown'
import remarkGfm from 'remark-gfm'
import { withGfmIfSupported } from '../../../components/markdown/gfm-support'
import { MARKDOWN_COMPONENTS } from '../../../components/markdown/MarkdownMessage'
import type { SidebarArtifact } from '../../../lib/artifact'
import type { Artifact } from '../../../lib/artifact'
import { openFileWithSystem } from '../../../services/open-file'
import { FilePreview } from './FilePreview'
import { ImagePreview } from './MediaPreviews'
import { FileTooLargeView } from './PreviewStates'
import { parseFrontMatter } from '../model/preview-text'
import { CsvPreview } from './CsvPreview'
import { TruncatedText } from './TruncatedText'

// Agent-written HTML runs with scripts but in an opaque origin: it can reach
// neither this page nor the desktop bridge.
export const STATIC_FRAME_SANDBOX = 'allow-scripts'

function MarkdownBody({ text }: { text: string }) {
  const { frontmatter, content } = parseFrontMatter(text)
  const remarkPlugins = withGfmIfSupported<unknown>(remarkGfm) as ComponentProps<typeof ReactMarkdown>['remarkPlugins']
  return (
    <div className="h-full overflow-auto p-6" data-testid="markdown-preview">
      {frontmatter && (
        <table className="border-border mb-4 w-full border-collapse border text-sm" data-testid="front-matter">
          <tbody>
            {Object.entries(frontmatter).map(([key, value]) => (
              <tr key={key}>
                <td className="border-border bg-muted border px-3 py-1.5 font-medium whitespace-nowrap">{key}</td>
                <td className="border-border border px-3 py-1.5">
                  <TruncatedText text={value} maxLength={100} />
                </td>
              </tr>
            ))}
          </tbody>
        </table>
      )}
      <div className="prose prose-sm dark:prose-invert max-w-none">
        <ReactMarkdown remarkPlugins={remarkPlugins} components={MARKDOWN_COMPONENTS}>
          {content}
        </ReactMarkdown>
      </div>
    </div>
  )
}

function Placeholder({ icon, title, hint }: { icon: ReactNode; title: string; hint: string }) {
  return (
    <div className="text-muted-foreground flex h-full flex-col items-center justify-center gap-3 p-6 text-center">
      {icon}
      <div className="text-foreground font-medium">{title}</div>
      <div className="max-w-md text-sm">{hint}</div>
    </div>
  )
}

// The static body of the preview view, by the artifact's type.
export function ArtifactPreviewContent({ artifact, iframeSrc }: { artifact: SidebarArtifact; iframeSrc: string | null }) {
  const viewed = artifact as Artifact
  if (artifact.fileTooLarge && artifact.fileSize)
    return (
      <FileTooLargeView
        artifact={artifact}
        fileSize={artifact.fileSize}
        icon={<File className="text-muted-foreground size-10" aria-hidden />}
        onOpenExternal={() => artifact.path && void openFileWithSystem(artifact.path)}
      />
    )
  if (artifact.type === 'html' && iframeSrc)
    return (
      <div className="h-full bg-white">
        <iframe src={iframeSrc} sandbox={STATIC_FRAME_SANDBOX} title={artifact.name} className="h-full w-full border-0" data-testid="html-preview" />
      </div>
    )
  if (artifact.type === 'image') return <ImagePreview artifact={viewed} />
  if (artifact.type === 'markdown' && artifact.content) return <MarkdownBody text={artifact.content} />
  if (artifact.type === 'csv' && (artifact.path || artifact.content)) return <CsvPreview artifact={viewed} />
  if ((artifact.type === 'spreadsheet' || artifact.type === 'presentation' || artifact.type === 'document') && artifact.path)
    return <FilePreview artifact={viewed} />
  if (artifact.type === 'pdf' || artifact.type === 'audio' || artifact.type === 'video' || artifact.type === 'font') return <FilePreview artifact={viewed} />
  if (artifact.type === 'document')
    return (
      <Placeholder
        icon={<FileText className="size-12" aria-hidden />}
        title={artifact.name}
        hint="Use the external link button above to open with Microsoft Word or other compatible applications."
      />
    )
  return <Placeholder icon={<Code className="size-12" aria-hidden />} title="Preview not available" hint="Switch to Code view to see the content" />
}
