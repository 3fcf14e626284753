import { useEffect, useRef, useState } from 'react'
import { Button } from '../../../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui/dialog'
import { useLanguage } from '../../../i18n/LanguageProvider'
import type { BuiltinApiKeyConfig } from '../hooks/useMcpServers'
import { SecretInput } from './SecretInput'

export function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback
}

export function ApiKeyConfigDialog({
  open,
  onClose,
  onSaved,
  loadConfig,
  saveConfig,
  title,
  description,
  placeholder,
  helpUrl,
  helpLabel,
}: {
  open: boolean
  onClose: () => void
  onSaved: () => void
  loadConfig: () => Promise<BuiltinApiKeyConfig>
  saveConfig: (apiKey: string) => Promise<void>
  title: string
  description: string
  placeholder: string
  helpUrl?: string
  helpLabel?: string
}) {
  const { t } = useLanguage()
  const [apiKey, setApiKey] = useState('')
  const [loading, setLoading] = useState(false)
  const [saving, setSaving] = useState(false)
  const [error, setError] = useState<string | null>(null)
  // The stored key, to tell an untouched field from a new key.
  const loadedKey = useRef('')

  useEffect(() => {
    if (!open) return
    let current = true
    /* eslint-disable react-hooks/set-state-in-effect -- each opening starts from a fresh load */
    setApiKey('')
    loadedKey.current = ''
    setLoading(true)
    setError(null)
    /* eslint-enable react-hooks/set-state-in-effect */
    loadConfig()
      .then((config) => {
        if (!current) return
        loadedKey.current = config?.apiKey ?? ''
        setApiKey(loadedKey.current)
      })
      .catch((failure: unknown) => current && setError(messageOf(failure, 'Failed to load config')))
      .finally(() => current && setLoading(false))
    return () => {
      current = false
    }
  }, [open, loadConfig])

  const save = async () => {
    // A stored key the user left as it was is not sent again.
    if (apiKey !== '' && apiKey === loadedKey.current) {
      onClose()
      return
    }
    setSaving(true)
    setError(null)
    try {
      await saveConfig(apiKey)
      onSaved()
      onClose()
    } catch (failure) {
      setError(messageOf(failure, 'Failed to save config'))
    } finally {
      setSaving(false)
    }
  }

  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent>
        <DialogHeader>
          <DialogTitle>{title}</DialogTitle>
          <DialogDescription>{description}</DialogDescription>
        </DialogHeader>
        <label className="flex flex-col gap-1 text-sm">
          <span className="font-medium">{t.settings.apiKey}</span>
          <SecretInput
            aria-label={t.settings.apiKey}
            placeholder={placeholder}
            value={apiKey}
            disabled={loading || saving}
            onChange={(event) => setApiKey(event.target.value)}
          />
        </label>
        {helpUrl && (
          <a className="text-primary text-sm underline-offset-4 hover:underline" href={helpUrl} target="_blank" rel="noreferrer">
            {helpLabel || t.settings.getApiKey}
          </a>
        )}
        {error && <p className="text-sm text-red-600 dark:text-red-400">{error}</p>}
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t.common.cancel}
          </Button>
          <Button disabled={loading || saving} onClick={() => void save()}>
            {saving ? t.common.loading : t.common.save}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
