import { FolderOpen, Loader2, Plus, Search } from 'lucide-react'
import { useEffect, useState } from 'react'
import { Button } from '../../../components/ui/button'
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../../components/ui/dropdown-menu'
import { mergeClassNames } from '../../../components/ui/merge-class-names'
import { PathText } from '../../../components/ui/path-text'
import { ToggleSwitch } from '../../../components/ui/toggle-switch'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui/dialog'
import { useLanguage } from '../../../i18n/LanguageProvider'
import { useOwnTexts } from '../../../i18n/own-texts'
import { openPathWithSystem } from '../../../services/open-file'
import { getMcpConfigPath } from '../../../services/paths'
import type { Settings } from '../../../services/settings/model'
import { useMcpServerDialog } from '../hooks/useMcpServerDialog'
import { useMcpServers } from '../hooks/useMcpServers'
import type { BuiltinProvider, McpServerItem } from '../model/types'
import { ApiKeyConfigDialog } from './ApiKeyConfigDialog'
import { API_KEY_SERVICES, isBuiltinProvider } from './builtin-texts'
import { McpImportDialog } from './McpImportDialog'
import { McpServerConfigDialog } from './McpServerConfigDialog'
import { McpServerList } from './McpServerCard'
import { MCP_TEXTS } from './mcp-texts'
import { ZoteroConfigDialog } from './ZoteroConfigDialog'

export interface McpSettingsPanelProps {
  settings: Pick<Settings, 'mcpEnabled'> & Partial<Settings>
  onSettingsChange: (settings: Settings) => void
  embedded?: boolean
}

const API_KEY_OPERATIONS = {
  semanticScholar: ['getSemanticScholarBuiltinConfig', 'saveSemanticScholarBuiltinConfig'],
  tavily: ['getTavilyBuiltinConfig', 'saveTavilyBuiltinConfig'],
  webOfScience: ['getWebOfScienceBuiltinConfig', 'saveWebOfScienceBuiltinConfig'],
  springerLink: ['getSpringerLinkBuiltinConfig', 'saveSpringerLinkBuiltinConfig'],
  pubmed: ['getPubMedBuiltinConfig', 'savePubMedBuiltinConfig'],
} as const

export function McpSettingsPanel({ settings, onSettingsChange, embedded = false }: McpSettingsPanelProps) {
  const { t } = useLanguage()
  const mcp = useMcpServers()
  const dialog = useMcpServerDialog()
  const [tab, setTab] = useState<'installed' | 'settings'>('installed')
  const [importOpen, setImportOpen] = useState(false)
  const [builtinOpen, setBuiltinOpen] = useState<BuiltinProvider | null>(null)
  const [defaultPath, setDefaultPath] = useState('')
  const texts = useOwnTexts(MCP_TEXTS)
  const [dialogError, setDialogError] = useState<string | null>(null)
  const [pendingDelete, setPendingDelete] = useState<McpServerItem | null>(null)

  useEffect(() => {
    let current = true
    getMcpConfigPath()
      .then((path) => current && setDefaultPath(path))
      .catch(() => undefined)
    return () => {
      current = false
    }
  }, [])

  const configure = (server: McpServerItem) => {
    if (server.type === 'builtin') {
      if (isBuiltinProvider(server.configProvider)) setBuiltinOpen(server.configProvider)
      return
    }
    setDialogError(null)
    dialog.openEditDialog(server)
  }

  const openAdd = () => {
    setDialogError(null)
    dialog.openAddDialog()
  }

  const closeDialog = () => {
    setDialogError(null)
    dialog.closeDialog()
  }

  const saveDialog = () => {
    const built = dialog.buildServerConfig()
    const { name: _name, ...members } = built
    void _name
    if (dialog.configDialog.mode === 'edit' && dialog.configDialog.editServerId) {
      mcp.updateServer(dialog.configDialog.editServerId, members)
      closeDialog()
      return
    }
    if (mcp.addServer(built)) closeDialog()
    else setDialogError(texts.nameExists(built.name))
  }

  const openFolder = async () => {
    try {
      await openPathWithSystem(mcp.mcpDirs.app)
    } catch (failure) {
      console.error('[MCP] Failed to open folder:', mcp.mcpDirs.app, failure)
    }
  }

  const reload = () => void mcp.refreshServers()
  const enabled = settings.mcpEnabled !== false

  return (
    <div className={mergeClassNames('flex min-h-0 flex-col gap-4', embedded && 'h-full')}>
      {mcp.loading ? (
        <div className="text-muted-foreground flex flex-1 items-center justify-center gap-2 py-10 text-sm" role="status">
          <Loader2 className="size-4 animate-spin" />
          {t.common.loading}
        </div>
      ) : (
        <>
          <div className="lumen-tab-strip self-start" role="tablist">
            {(
              [
                ['installed', t.settings.skillsInstalled],
                ['settings', t.settings.title],
              ] as const
            ).map(([id, label]) => (
              <button
                key={id}
                type="button"
                role="tab"
                aria-selected={tab === id}
                className={mergeClassNames('lumen-tab-button', tab === id && 'lumen-tab-button-active')}
                onClick={() => setTab(id)}
              >
                {label}
              </button>
            ))}
          </div>
          {tab === 'installed' ? (
            <div className="flex min-h-0 flex-1 flex-col gap-4">
              <div className="bg-background sticky top-0 z-10 flex items-center gap-2">
                <label className="lumen-search">
                  <Search className="text-muted-foreground size-4" aria-hidden />
                  <input
                    type="search"
                    className="min-w-0 flex-1 bg-transparent outline-none"
                    placeholder={t.settings.mcpSearch}
                    aria-label={t.settings.mcpSearch}
                    value={mcp.searchQuery}
                    onChange={(event) => mcp.setSearchQuery(event.target.value)}
                  />
                </label>
                <DropdownMenu>
                  <DropdownMenuTrigger asChild>
                    <Button>
                      <Plus />
                      {t.settings.add}
                    </Button>
                  </DropdownMenuTrigger>
                  <DropdownMenuContent align="end">
                    <DropdownMenuItem onSelect={() => setImportOpen(true)}>{t.settings.mcpImportByJson}</DropdownMenuItem>
                    <DropdownMenuItem onSelect={openAdd}>{t.settings.mcpDirectConfig}</DropdownMenuItem>
                  </DropdownMenuContent>
                </DropdownMenu>
              </div>
              <McpServerList
                servers={mcp.filteredServers}
                error={mcp.error}
                searching={mcp.searchQuery !== ''}
                onConfigure={configure}
                onDelete={setPendingDelete}
              />
            </div>
          ) : (
            <div className="flex flex-col gap-4">
              <section className="lumen-section flex items-center justify-between gap-4">
                <div>
                  <p className="lumen-section-title">{t.settings.mcpEnabled}</p>
                  <p className="lumen-section-description">{t.settings.mcpEnabledDescription}</p>
                </div>
                <ToggleSwitch
                  checked={enabled}
                  ariaLabel={t.settings.mcpEnabled}
                  onChange={(on) => onSettingsChange({ ...(settings as Settings), mcpEnabled: on })}
                />
              </section>
              <section className={mergeClassNames('lumen-section flex items-center justify-between gap-4', !enabled && 'opacity-50')}>
                <div className="min-w-0">
                  <p className="lumen-section-title">{t.settings.mcpConfigPath}</p>
                  <p className="text-muted-foreground mt-1 text-xs">
                    <PathText path={mcp.mcpDirs.app || defaultPath} />
                  </p>
                </div>
                <Button variant="outline" size="icon" aria-label={t.settings.mcpOpenInEditor} onClick={() => void openFolder()}>
                  <FolderOpen />
                </Button>
              </section>
            </div>
          )}
        </>
      )}

      <McpServerConfigDialog
        state={dialog.configDialog}
        error={dialogError}
        onClose={closeDialog}
        onSave={saveDialog}
        onFieldChange={dialog.updateField}
        onAddArg={dialog.addArg}
        onUpdateArg={dialog.updateArg}
        onRemoveArg={dialog.removeArg}
        envHandlers={{ onAdd: dialog.addEnv, onUpdate: dialog.updateEnv, onRemove: dialog.removeEnv }}
        headerHandlers={{ onAdd: dialog.addHeader, onUpdate: dialog.updateHeader, onRemove: dialog.removeHeader }}
      />
      <Dialog open={pendingDelete !== null} onOpenChange={(open) => !open && setPendingDelete(null)}>
        <DialogContent className="sm:max-w-md">
          <DialogHeader>
            <DialogTitle>{texts.deleteTitle}</DialogTitle>
            <DialogDescription className="break-words">{texts.deleteMessage(pendingDelete?.name ?? '')}</DialogDescription>
          </DialogHeader>
          <DialogFooter>
            <Button variant="outline" onClick={() => setPendingDelete(null)}>
              {t.common.cancel}
            </Button>
            <Button
              variant="destructive"
              onClick={() => {
                if (pendingDelete) mcp.deleteServer(pendingDelete.id)
                setPendingDelete(null)
              }}
            >
              {t.common.delete}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
      <McpImportDialog open={importOpen} onClose={() => setImportOpen(false)} onImport={mcp.importFromJson} />
      {API_KEY_SERVICES.map((service) => {
        const [load, save] = API_KEY_OPERATIONS[service.provider]
        return (
          <ApiKeyConfigDialog
            key={service.provider}
            open={builtinOpen === service.provider}
            onClose={() => setBuiltinOpen(null)}
            onSaved={reload}
            loadConfig={mcp[load]}
            saveConfig={mcp[save]}
            title={t.settings[service.title]}
            description={t.settings[service.description]}
            placeholder={service.placeholder}
            helpUrl={service.helpUrl}
          />
        )
      })}
      <ZoteroConfigDialog
        open={builtinOpen === 'zotero'}
        onClose={() => setBuiltinOpen(null)}
        onSaved={reload}
        loadConfig={mcp.getZoteroBuiltinConfig}
        saveConfig={mcp.saveZoteroBuiltinConfig}
        installServer={mcp.installZoteroBuiltinServer}
      />
    </div>
  )
}
