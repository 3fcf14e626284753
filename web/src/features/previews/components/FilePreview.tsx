import { lazy, Suspense } from 'react'
import { QuietFallback } from '../../../components/ui/quiet-fallback'
import type { Artifact } from '../../../lib/artifact'
import { AudioPreview, CodePreview, FontPreview, ImagePreview, PdfPreview, VideoPreview } from './MediaPreviews'

// The office viewers and their parsers load with the first office file shown.
const DocxPreview = lazy(() => import('./OfficePreviews').then((viewers) => ({ default: viewers.DocxPreview })))
const ExcelPreview = lazy(() => import('./OfficePreviews').then((viewers) => ({ default: viewers.ExcelPreview })))
const PptxPreview = lazy(() => import('./OfficePreviews').then((viewers) => ({ default: viewers.PptxPreview })))

export type FileViewer = 'image' | 'pdf' | 'docx' | 'excel' | 'pptx' | 'audio' | 'video' | 'font'

// The viewer for an artifact shown as a file rather than as source text;
// null when its type has no file viewer (the caller then shows its static
// body or the source view).
export function fileViewerFor(artifact: Artifact): FileViewer | null {
  switch (artifact.type) {
    case 'image':
    case 'pdf':
    case 'audio':
    case 'video':
    case 'font':
      return artifact.type
    case 'document':
      return artifact.path ? 'docx' : null
    case 'spreadsheet':
      return artifact.path ? 'excel' : null
    case 'presentation':
      return artifact.path ? 'pptx' : null
    default:
      return null
  }
}

function viewerElement(viewer: FileViewer | null, artifact: Artifact) {
  switch (viewer) {
    case 'image':
      return <ImagePreview artifact={artifact} />
    case 'pdf':
      return <PdfPreview artifact={artifact} />
    case 'docx':
      return <DocxPreview artifact={artifact} />
    case 'excel':
      return <ExcelPreview artifact={artifact} />
    case 'pptx':
      return <PptxPreview artifact={artifact} />
    case 'audio':
      return <AudioPreview artifact={artifact} />
    case 'video':
      return <VideoPreview artifact={artifact} />
    case 'font':
      return <FontPreview artifact={artifact} />
    default:
      return <CodePreview artifact={artifact} />
  }
}

// Keyed by the artifact so a viewer's own state (tab, slide) starts afresh.
export function FilePreview({ artifact }: { artifact: Artifact }) {
  return (
    <div key={`${artifact.id}:${artifact.path ?? ''}`} className="h-full min-h-0">
      <Suspense fallback={<QuietFallback />}>{viewerElement(fileViewerFor(artifact), artifact)}</Suspense>
    </div>
  )
}
