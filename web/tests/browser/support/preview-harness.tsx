import { StrictMode } from 'react'
import { createRoot } from 'react-dom/client'
import { ArtifactPreview } from '../../../src/features/previews/components/ArtifactPreview'
import { usePreviewPanel } from '../../../src/features/previews/hooks/usePreviewPanel'
import type { SidebarArtifact } from '../../../src/lib/artifact'
import { LanguageProvider } from '../../../src/i18n/LanguageProvider'
import { ClientConfigProvider } from '../../../src/services/client-config/ClientConfigProvider'
import { ThemeProvider } from '../../../src/theme/ThemeProvider'

export interface PreviewHarnessOptions {
  taskId: string
  sessionFolder: string
  artifact: SidebarArtifact
}

// The task page's preview panel alone: one artifact, wired to the live
// preview of the task's session folder as the task page wires it.
function Harness({ taskId, sessionFolder, artifact }: PreviewHarnessOptions) {
  const artifacts = [artifact]
  const panel = usePreviewPanel({ taskId, artifacts, sessionFolder })
  return (
    <div style={{ height: '100vh' }}>
      <ArtifactPreview
        artifact={artifact}
        onClose={panel.handleClosePreview}
        livePreviewUrl={panel.livePreviewUrl}
        livePreviewStatus={panel.livePreviewStatus}
        livePreviewError={panel.livePreviewError}
        onStartLivePreview={panel.workingDir ? panel.handleStartLivePreview : undefined}
        onStopLivePreview={panel.handleStopLivePreview}
      />
    </div>
  )
}

export function mount(element: HTMLElement, options: PreviewHarnessOptions): void {
  createRoot(element).render(
    <StrictMode>
      <ClientConfigProvider>
        <LanguageProvider>
          <ThemeProvider>
            <Harness {...options} />
          </ThemeProvider>
        </LanguageProvider>
      </ClientConfigProvider>
    </StrictMode>,
  )
}
