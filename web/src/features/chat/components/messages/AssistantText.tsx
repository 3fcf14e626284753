import { CircleStop } from 'lucide-react'
import { useState } from 'react'
import { useLanguage } from '../../../../i18n/LanguageProvider'
import { BUILTIN_LOGO_URL as defaultLogo } from '../../../../layout/builtin-logo'
import { useClientConfig } from '../../../../services/client-config/ClientConfigProvider'
import { useAppName } from '../../../../i18n/useAppName'
import { closeOpenMarkdown } from '../../../../components/markdown/close-markdown'
import { MarkdownMessage } from '../../../../components/markdown/MarkdownMessage'
import { CopyButton } from './CopyButton'

export function BrandMark() {
  const { config } = useClientConfig()
  const { appName } = useAppName()
  const [failed, setFailed] = useState<string | null>(null)
  const source = config.logoPath && failed !== config.logoPath ? config.logoPath : defaultLogo
  return <img src={source} alt={appName} className="size-7 rounded-lg" onError={() => setFailed(config.logoPath)} />
}

// `fullLength`: `content` is only the first lines of a text that long, whose
// rest is on its way; it is drawn as it is, and copied only once whole.
export function AssistantText({
  content,
  isStreaming = false,
  stopped = false,
  fullLength,
}: {
  content: string
  isStreaming?: boolean
  stopped?: boolean
  fullLength?: number
}) {
  const { t } = useLanguage()
  const head = fullLength !== undefined
  return (
    <div className="group flex flex-col gap-2" data-testid="assistant-text" data-stopped={stopped || undefined}>
      <BrandMark />
      <MarkdownMessage content={stopped && !head ? closeOpenMarkdown(content) : content} fullLength={fullLength} />
      {stopped && (
        <div className="text-muted-foreground flex items-center gap-1.5 text-xs" data-testid="stopped-mark">
          <CircleStop className="size-3.5" />
          {t.task.stopped}
        </div>
      )}
      {isStreaming && (
        <div className="text-muted-foreground flex items-center gap-2 text-xs">
          <span className="flex gap-1">
            {['-0.2s', '-0.1s', '0s'].map((delay) => (
              <span key={delay} className="bg-muted-foreground size-1.5 animate-bounce rounded-full" style={{ animationDelay: delay }} />
            ))}
          </span>
          Generating...
        </div>
      )}
      {!head && <CopyButton text={content} />}
    </div>
  )
}
