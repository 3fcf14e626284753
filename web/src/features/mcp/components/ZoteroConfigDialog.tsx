import { useEffect, useState } from 'react'
import { Button } from '../../../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui/dialog'
import { mergeClassNames } from '../../../components/ui/merge-class-names'
import { useLanguage } from '../../../i18n/LanguageProvider'
import type { ZoteroInstallResult } from '../api/mcp-client'
import { applyZoteroInstall, DEFAULT_ZOTERO_CONFIG, zoteroSaveBody, zoteroStateFrom, type ZoteroConfig, type ZoteroSaveBody } from '../model/zotero'
import { messageOf } from './ApiKeyConfigDialog'
import { ZOTERO_API_KEYS_URL, ZOTERO_DOCS_URL } from './builtin-texts'
import { SecretInput, TEXT_INPUT } from './SecretInput'

export function ZoteroConfigDialog({
  open,
  onClose,
  onSaved,
  loadConfig,
  saveConfig,
  installServer,
}: {
  open: boolean
  onClose: () => void
  onSaved: () => void
  loadConfig: () => Promise<Partial<ZoteroConfig>>
  saveConfig: (body: ZoteroSaveBody) => Promise<void>
  installServer: () => Promise<ZoteroInstallResult>
}) {
  const { t } = useLanguage()
  const [state, setState] = useState<ZoteroConfig>({ ...DEFAULT_ZOTERO_CONFIG })
  const [loading, setLoading] = useState(false)
  const [saving, setSaving] = useState(false)
  const [installing, setInstalling] = useState(false)
  const [error, setError] = useState<string | null>(null)

  useEffect(() => {
    if (!open) return
    let current = true
    /* eslint-disable react-hooks/set-state-in-effect -- each opening starts from a fresh load */
    setState({ ...DEFAULT_ZOTERO_CONFIG })
    setLoading(true)
    setError(null)
    /* eslint-enable react-hooks/set-state-in-effect */
    loadConfig()
      .then((loaded) => current && setState(zoteroStateFrom(loaded)))
      .catch((failure: unknown) => current && setError(messageOf(failure, 'Failed to load config')))
      .finally(() => current && setLoading(false))
    return () => {
      current = false
    }
  }, [open, loadConfig])

  const busy = loading || saving || installing
  const set = <K extends keyof ZoteroConfig>(member: K, value: ZoteroConfig[K]) => setState((old) => ({ ...old, [member]: value }))

  const save = async () => {
    const prepared = zoteroSaveBody(state)
    if ('refused' in prepared) {
      setError(t.settings.zoteroWebRequiredHint)
      return
    }
    setSaving(true)
    setError(null)
    try {
      await saveConfig(prepared.body)
      onSaved()
      onClose()
    } catch (failure) {
      setError(messageOf(failure, 'Failed to save config'))
    } finally {
      setSaving(false)
    }
  }

  const install = async () => {
    setInstalling(true)
    setError(null)
    try {
      const result = await installServer()
      setState((old) => applyZoteroInstall(old, result))
    } catch (failure) {
      setError(messageOf(failure, 'Failed to install Zotero MCP'))
    } finally {
      setInstalling(false)
    }
  }

  const modeButton = (local: boolean, label: string) => (
    <Button
      variant={state.local === local ? 'default' : 'outline'}
      size="sm"
      aria-pressed={state.local === local}
      disabled={busy}
      onClick={() => set('local', local)}
    >
      {label}
    </Button>
  )

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="max-h-[85vh] overflow-y-auto sm:max-w-xl">
        <DialogHeader>
          <DialogTitle>{t.settings.zoteroConfigTitle}</DialogTitle>
          <DialogDescription>{t.settings.zoteroConfigDescription}</DialogDescription>
        </DialogHeader>
        <section className="lumen-section-muted flex flex-col gap-2 !p-4 text-sm" aria-label="zotero-mcp">
          <div className="flex items-start justify-between gap-3">
            <div className="min-w-0">
              <p className="font-medium">
                {state.installed ? t.settings.zoteroInstallStatusInstalled : t.settings.zoteroInstallStatusNotInstalled}
              </p>
              <p className="text-muted-foreground font-mono text-xs break-all">
                {state.detectedCommandPath || t.settings.zoteroInstallStatusHint}
              </p>
              {state.version && (
                <p className="text-muted-foreground text-xs">
                  {t.settings.zoteroVersionLabel}: {state.version}
                </p>
              )}
            </div>
            <Button size="sm" variant="outline" disabled={installing} onClick={() => void install()}>
              {installing ? t.common.loading : state.installed ? t.settings.zoteroReinstallButton : t.settings.zoteroInstallButton}
            </Button>
          </div>
          {state.recommendedInstallCommand && <code className="bg-background rounded px-2 py-1 font-mono text-xs">{state.recommendedInstallCommand}</code>}
        </section>
        <section className="rounded-lg border border-emerald-500/30 bg-emerald-500/5 p-3 text-sm">
          <p className="font-medium">{state.local ? t.settings.zoteroLocalModeTitle : t.settings.zoteroWebModeTitle}</p>
          <p className="text-muted-foreground text-xs">{state.local ? t.settings.zoteroLocalModeHint : t.settings.zoteroWebModeHint}</p>
        </section>
        <div className="flex flex-col gap-2 text-sm">
          <span className="font-medium">{t.settings.zoteroModeLabel}</span>
          <div className="flex gap-2">
            {modeButton(true, t.settings.zoteroLocalModeTitle)}
            {modeButton(false, t.settings.zoteroWebModeTitle)}
          </div>
        </div>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">{t.settings.mcpCommand}</span>
          <input className={TEXT_INPUT} placeholder="zotero-mcp" value={state.command} disabled={busy} onChange={(event) => set('command', event.target.value)} />
        </label>
        {!state.local && (
          <>
            <label className="flex flex-col gap-1 text-sm">
              <span className="font-medium">{t.settings.zoteroLibraryTypeLabel}</span>
              <select
                className={TEXT_INPUT}
                value={state.libraryType}
                disabled={busy}
                onChange={(event) => set('libraryType', event.target.value === 'group' ? 'group' : 'user')}
              >
                <option value="user">user</option>
                <option value="group">group</option>
              </select>
            </label>
            <label className="flex flex-col gap-1 text-sm">
              <span className="font-medium">{t.settings.zoteroLibraryIdLabel}</span>
              <input className={TEXT_INPUT} placeholder="1234567" value={state.libraryId} disabled={busy} onChange={(event) => set('libraryId', event.target.value)} />
            </label>
            <label className="flex flex-col gap-1 text-sm">
              <span className="font-medium">{t.settings.apiKey}</span>
              <SecretInput
                aria-label={t.settings.apiKey}
                placeholder="zotero-api-key"
                value={state.apiKey}
                disabled={busy}
                onChange={(event) => set('apiKey', event.target.value)}
              />
            </label>
          </>
        )}
        <div className="flex gap-4 text-sm">
          <a className="text-primary underline-offset-4 hover:underline" href={ZOTERO_DOCS_URL} target="_blank" rel="noreferrer">
            {t.settings.zoteroOpenDocs}
          </a>
          <a className="text-primary underline-offset-4 hover:underline" href={ZOTERO_API_KEYS_URL} target="_blank" rel="noreferrer">
            {t.settings.zoteroGetApiKey}
          </a>
        </div>
        {error && <p className={mergeClassNames('text-sm text-red-600 dark:text-red-400')}>{error}</p>}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t.common.cancel}
          </Button>
          <Button disabled={busy} onClick={() => void save()}>
            {saving ? t.common.loading : t.common.save}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
