import { Plus, X } from 'lucide-react'
import { Button } from '../../../components/ui/button'
import { Dialog, DialogContent, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui/dialog'
import { useLanguage } from '../../../i18n/LanguageProvider'
import type { McpServerDialogState, TransportType } from '../hooks/useMcpServerDialog'
import type { KeyValueRow } from '../model/types'
import { SecretInput, TEXT_INPUT } from './SecretInput'

interface RowHandlers {
  onAdd: () => void
  onUpdate: (id: string, part: 'key' | 'value', value: string) => void
  onRemove: (id: string) => void
}

function KeyValueRows({
  rows,
  keyPlaceholder,
  valuePlaceholder,
  addLabel,
  handlers,
}: {
  rows: KeyValueRow[]
  keyPlaceholder: string
  valuePlaceholder: string
  addLabel: string
  handlers: RowHandlers
}) {
  const { t } = useLanguage()
  return (
    <div className="flex flex-col gap-2">
      {rows.map((row) => (
        <div key={row.id} className="flex items-center gap-2">
          <input
            className={`${TEXT_INPUT} max-w-[40%]`}
            placeholder={keyPlaceholder}
            aria-label={keyPlaceholder}
            value={row.key}
            onChange={(event) => handlers.onUpdate(row.id, 'key', event.target.value)}
          />
          <span className="text-muted-foreground">=</span>
          <SecretInput
            placeholder={valuePlaceholder}
            aria-label={row.key ? `${row.key} ${valuePlaceholder}` : valuePlaceholder}
            value={row.value}
            onChange={(event) => handlers.onUpdate(row.id, 'value', event.target.value)}
          />
          <Button variant="ghost" size="icon-sm" aria-label={t.common.remove} onClick={() => handlers.onRemove(row.id)}>
            <X />
          </Button>
        </div>
      ))}
      <Button variant="outline" size="sm" className="self-start" onClick={handlers.onAdd}>
        <Plus />
        {addLabel}
      </Button>
    </div>
  )
}

export function StdioServerFields({
  command,
  args,
  env,
  onCommandChange,
  onAddArg,
  onUpdateArg,
  onRemoveArg,
  envHandlers,
}: {
  command: string
  args: string[]
  env: KeyValueRow[]
  onCommandChange: (value: string) => void
  onAddArg: () => void
  onUpdateArg: (index: number, value: string) => void
  onRemoveArg: (index: number) => void
  envHandlers: RowHandlers
}) {
  const { t } = useLanguage()
  return (
    <>
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">{t.settings.mcpCommand}</span>
        <input
          className={TEXT_INPUT}
          placeholder={t.settings.mcpCommandPlaceholder}
          value={command}
          onChange={(event) => onCommandChange(event.target.value)}
        />
      </label>
      <div className="flex flex-col gap-2 text-sm">
        <span className="font-medium">{t.settings.mcpArguments}</span>
        {args.map((arg, index) => (
          <div key={index} className="flex items-center gap-2">
            <input
              className={TEXT_INPUT}
              placeholder={t.settings.mcpArgumentPlaceholder}
              aria-label={`${t.settings.mcpArgumentPlaceholder} ${index + 1}`}
              value={arg}
              onChange={(event) => onUpdateArg(index, event.target.value)}
            />
            <Button variant="ghost" size="icon-sm" aria-label={t.common.remove} onClick={() => onRemoveArg(index)}>
              <X />
            </Button>
          </div>
        ))}
        <Button variant="outline" size="sm" className="self-start" onClick={onAddArg}>
          <Plus />
          {t.settings.mcpAddArgument}
        </Button>
      </div>
      <div className="flex flex-col gap-2 text-sm">
        <span className="font-medium">{t.settings.mcpEnvVariables}</span>
        <KeyValueRows
          rows={env}
          keyPlaceholder={t.settings.mcpEnvVariableName}
          valuePlaceholder={t.settings.mcpEnvVariableValue}
          addLabel={t.settings.mcpAddEnvVariable}
          handlers={envHandlers}
        />
      </div>
    </>
  )
}

export function RemoteServerFields({
  transportType,
  url,
  headers,
  onUrlChange,
  headerHandlers,
}: {
  transportType: 'http' | 'sse'
  url: string
  headers: KeyValueRow[]
  onUrlChange: (value: string) => void
  headerHandlers: RowHandlers
}) {
  const { t } = useLanguage()
  return (
    <>
      <label className="flex flex-col gap-1 text-sm">
        <span className="font-medium">{t.settings.mcpServerUrl}</span>
        <input
          className={TEXT_INPUT}
          placeholder={transportType === 'sse' ? t.settings.mcpServerUrlPlaceholderSse : t.settings.mcpServerUrlPlaceholder}
          value={url}
          onChange={(event) => onUrlChange(event.target.value)}
        />
      </label>
      <div className="flex flex-col gap-2 text-sm">
        <span className="font-medium">
          {t.settings.mcpCustomHeaders} <span className="text-muted-foreground font-normal">{t.settings.mcpCustomHeadersOptional}</span>
        </span>
        <KeyValueRows
          rows={headers}
          keyPlaceholder="Header Name"
          valuePlaceholder="Value"
          addLabel={t.settings.mcpAddCustomHeader}
          handlers={headerHandlers}
        />
      </div>
    </>
  )
}

export function McpServerConfigDialog({
  state,
  onClose,
  onSave,
  onFieldChange,
  onAddArg,
  onUpdateArg,
  onRemoveArg,
  envHandlers,
  headerHandlers,
  error = null,
}: {
  error?: string | null
  state: McpServerDialogState
  onClose: () => void
  onSave: () => void
  onFieldChange: <K extends keyof McpServerDialogState>(field: K, value: McpServerDialogState[K]) => void
  onAddArg: () => void
  onUpdateArg: (index: number, value: string) => void
  onRemoveArg: (index: number) => void
  envHandlers: RowHandlers
  headerHandlers: RowHandlers
}) {
  const { t } = useLanguage()
  return (
    <Dialog open={state.open} onOpenChange={(open) => !open && onClose()}>
      <DialogContent className="max-h-[85vh] overflow-y-auto sm:max-w-xl">
        <DialogHeader>
          <DialogTitle>{t.settings.mcpConfigTitle}</DialogTitle>
        </DialogHeader>
        <div className="flex flex-col gap-4">
          <label className="flex flex-col gap-1 text-sm">
            <span className="font-medium">{t.settings.mcpServerName}</span>
            <input
              className={TEXT_INPUT}
              placeholder={t.settings.mcpServerNamePlaceholder}
              value={state.serverName}
              onChange={(event) => onFieldChange('serverName', event.target.value)}
            />
          </label>
          <label className="flex flex-col gap-1 text-sm">
            <span className="font-medium">{t.settings.mcpTransportType}</span>
            <select
              className={TEXT_INPUT}
              value={state.transportType}
              onChange={(event) => onFieldChange('transportType', event.target.value as TransportType)}
            >
              <option value="stdio">stdio</option>
              <option value="http">http</option>
              <option value="sse">sse</option>
            </select>
          </label>
          {state.transportType === 'stdio' ? (
            <StdioServerFields
              command={state.command}
              args={state.args}
              env={state.env}
              onCommandChange={(value) => onFieldChange('command', value)}
              onAddArg={onAddArg}
              onUpdateArg={onUpdateArg}
              onRemoveArg={onRemoveArg}
              envHandlers={envHandlers}
            />
          ) : (
            <RemoteServerFields
              transportType={state.transportType}
              url={state.url}
              headers={state.headers}
              onUrlChange={(value) => onFieldChange('url', value)}
              headerHandlers={headerHandlers}
            />
          )}
        </div>
        {error && (
          <p role="alert" className="text-sm text-red-600 dark:text-red-400">
            {error}
          </p>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t.common.cancel}
          </Button>
          <Button disabled={state.serverName === ''} onClick={onSave}>
            {t.settings.mcpSave}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
