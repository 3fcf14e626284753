import { MoreHorizontal } from 'lucide-react'
import { useState } from 'react'
import { Button } from '../../../components/ui/button'
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../../components/ui/dropdown-menu'
import { useLanguage } from '../../../i18n/LanguageProvider'
import type { McpServerItem } from '../model/types'
import { ToneBadge } from '../../../components/ui/tone-badge'
import { CodeSpans } from '../../../components/ui/code-spans'
import { builtinTexts } from './builtin-texts'

function TavilyPricing() {
  const { t } = useLanguage()
  const [open, setOpen] = useState(false)
  const lines = [
    t.settings.tavilyPricingMonthly,
    t.settings.tavilyPricingReset,
    t.settings.tavilyPricingSearchBasic,
    t.settings.tavilyPricingSearchAdvanced,
    t.settings.tavilyPricingExtract,
    t.settings.tavilyPricingCrawl,
  ]
  return (
    <div className="text-xs">
      <button type="button" className="text-primary underline-offset-4 hover:underline" aria-expanded={open} onClick={() => setOpen(!open)}>
        {open ? t.settings.tavilyPricingHide : t.settings.tavilyPricingShow}
      </button>
      {open && (
        <ul className="lumen-section-muted mt-2 flex flex-col gap-1 !p-3">
          {lines.map((line) => (
            <li key={line}>{line}</li>
          ))}
        </ul>
      )}
    </div>
  )
}

export function McpServerCard({
  server,
  onConfigure,
  onDelete,
}: {
  server: McpServerItem
  onConfigure: () => void
  onDelete: () => void
}) {
  const { t } = useLanguage()
  const texts = builtinTexts(server.configProvider)
  const sourceLabel =
    server.source === 'app' ? t.settings.mcpSourceApp : server.source === 'claude' ? t.settings.mcpSourceUser : t.settings.mcpSourceBuiltin
  const typeLabel =
    server.type === 'builtin'
      ? t.settings.mcpTypeBuiltin
      : server.type === 'stdio'
        ? t.settings.mcpTypeStdio
        : server.type === 'sse'
          ? t.settings.mcpTypeSse
          : t.settings.mcpTypeHttp
  const configurable = server.source === 'app' || (server.type === 'builtin' && server.configurable === true)
  const deletable = server.source !== 'claude' && server.source !== 'builtin'

  return (
    <article className="lumen-card flex flex-col gap-2" aria-label={server.name} data-mcp-server={server.id}>
      <header className="flex items-center gap-2">
        <h3 className="min-w-0 truncate text-sm font-semibold">{server.name}</h3>
        {server.source && <span className="lumen-badge">{sourceLabel}</span>}
      </header>
      {/* A built-in server's type says what its badge says already. */}
      {!(server.source && typeLabel === sourceLabel) && <p className="text-muted-foreground text-xs">{typeLabel}</p>}
      {server.description && <p className="text-sm">{server.description}</p>}
      {typeof server.configured === 'boolean' && (
        <span className="self-start">
          <ToneBadge tone={server.configured ? 'green' : 'amber'}>
            {server.configured ? t.settings[texts.configured] : t.settings[texts.notConfigured]}
          </ToneBadge>
        </span>
      )}
      {server.toolNames && server.toolNames.length > 0 && (
        <p className="text-muted-foreground font-mono text-xs">Tools: {server.toolNames.join(', ')}</p>
      )}
      {server.availability && <p className="text-muted-foreground text-xs">{server.availability}</p>}
      {server.configured === false && <p className="text-xs text-amber-700 dark:text-amber-300">
          <CodeSpans text={t.settings[texts.hint]} />
        </p>}
      {server.configProvider === 'tavily' && <TavilyPricing />}
      <footer className="mt-auto flex items-center justify-end gap-2 pt-1">
        {configurable && (
          <Button size="sm" variant="outline" title={t.settings.mcpGoToConfigure} onClick={onConfigure}>
            配置
          </Button>
        )}
        {deletable && (
          <DropdownMenu>
            <DropdownMenuTrigger asChild>
              <Button size="icon-sm" variant="ghost" title={t.settings.mcpMoreActions} aria-label={t.settings.mcpMoreActions}>
                <MoreHorizontal />
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="end">
              <DropdownMenuItem onSelect={onDelete}>{t.settings.mcpDeleteServer}</DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
        )}
      </footer>
    </article>
  )
}

export function McpServerList({
  servers,
  error,
  searching,
  onConfigure,
  onDelete,
}: {
  servers: McpServerItem[]
  error: string | null
  searching: boolean
  onConfigure: (server: McpServerItem) => void
  onDelete: (server: McpServerItem) => void
}) {
  const { t } = useLanguage()
  if (error) return <p className="text-sm text-red-600 dark:text-red-400">{error}</p>
  if (servers.length === 0) return <p className="lumen-empty">{searching ? t.settings.mcpNoResults : t.settings.mcpNoServers}</p>
  return (
    <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
      {servers.map((server) => (
        <McpServerCard key={server.id} server={server} onConfigure={() => onConfigure(server)} onDelete={() => onDelete(server)} />
      ))}
    </div>
  )
}
