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

export function AssistantText({ content, isStreaming = false, stopped = false }: { content: string; isStreaming?: boolean; stopped?: boolean }) {
  const { t } = useLanguage()
  return (
    <div className="group flex flex-col gap-2" data-testid="assistant-text" data-stopped={stopped || undefined}>
      <BrandMark />
      <MarkdownMessage content={stopped ? closeOpenMarkdown(content) : content} />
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
      <CopyButton text={content} />
    </div>
  )
}
