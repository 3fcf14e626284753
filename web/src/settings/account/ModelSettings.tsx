import { Select, SelectContent, SelectItem, SelectTrigger, SelectValue } from '../../components/ui/select'
import { Button } from '../../components/ui/button'
import { useLanguage } from '../../i18n/LanguageProvider'
import { mergeClassNames } from '../../components/ui/merge-class-names'
import { useEffect, useState } from 'react'
import { useNyOrvane } from '../../features/account/components/NyOrvaneProvider'
import type { BootstrapModel } from '../../services/account-session/types'
import { probeProviderKeyStorage } from '../../services/settings/provider-keys'
import { getSettings, saveSettings } from '../../services/settings/store'
import type { SettingsPageProps } from '../page-props'
import { balanceText, freshnessText, modelChoices, timeText, withDefaultModel } from '../../features/account/model/account-values'

const NONE = '__none__'

export function ModelSelect({
  value,
  stored,
  models,
  placeholder,
  onChange,
  label,
}: {
  value: string
  // The code the settings hold; the shown value may be the default that
  // applies while they hold none.
  stored?: string
  models: BootstrapModel[]
  placeholder: string
  onChange: (code: string) => void
  label: string
}) {
  const empty = models.length === 0
  // The select reports only a change; picking the shown default while the
  // settings hold none still makes it the stored choice.
  const pickShown = (code: string) => {
    if (code === value && code !== stored) onChange(code)
  }
  return (
    <Select value={empty ? NONE : value || undefined} disabled={empty} onValueChange={onChange}>
      <SelectTrigger aria-label={label} className="w-full">
        <SelectValue placeholder={placeholder} />
      </SelectTrigger>
      <SelectContent>
        {empty ? (
          <SelectItem value={NONE} disabled>
            暂无可用模型
          </SelectItem>
        ) : (
          models.map((model) => (
            <SelectItem
              key={model.model_code}
              value={model.model_code}
              onPointerUp={() => pickShown(model.model_code)}
              onKeyDown={(event) => {
                if (event.key === 'Enter' || event.key === ' ') pickShown(model.model_code)
              }}
            >
              {`${model.model_name ?? model.model_code} (${model.model_code})`}
            </SelectItem>
          ))
        )}
      </SelectContent>
    </Select>
  )
}

export function ModelGrid({ title, models, currentCode }: { title: string; models: BootstrapModel[]; currentCode: string }) {
  return (
    <section className="space-y-2">
      <h3 className="text-sm font-medium">{title}</h3>
      {models.length === 0 ? (
        <p className="text-muted-foreground text-sm">暂时没有可用模型</p>
      ) : (
        <div className="grid gap-2 sm:grid-cols-2">
          {models.map((model) => {
            const current = model.model_code === currentCode
            return (
              <div key={model.model_code} className="lumen-card flex items-center justify-between gap-2 p-3">
                <span className="truncate text-sm">{model.model_name ?? model.model_code}</span>
                <span className={mergeClassNames('lumen-badge', current && 'lumen-badge-primary')}>{current ? '当前默认' : '可用'}</span>
              </div>
            )
          })}
        </div>
      )}
    </section>
  )
}

// One line while the system offers no protected storage for API keys.
function KeyStorageNotice() {
  const { t } = useLanguage()
  const [persistent, setPersistent] = useState<boolean | null>(null)
  useEffect(() => {
    let current = true
    probeProviderKeyStorage().then(
      (value) => current && setPersistent(value),
      (error: unknown) => console.error('[Settings] Could not ask the protected storage:', error),
    )
    return () => {
      current = false
    }
  }, [])
  if (persistent !== false) return null
  return (
    <p role="note" data-testid="api-keys-not-protected" className="text-muted-foreground text-xs">
      {t.settings.apiKeysNotProtected}
    </p>
  )
}

export function ModelSettings({ settings, onSettingsChange }: Pick<SettingsPageProps, 'settings' | 'onSettingsChange'>) {
  const { bootstrap, offline, stale, refreshQuota } = useNyOrvane()
  const { language } = useLanguage()
  const data = bootstrap?.data
  const choices = modelChoices(data, settings.genTextModel, settings.genImageModel)
  const hasModels = choices.text.length > 0 || choices.image.length > 0

  const choose = (key: 'genTextModel' | 'genImageModel', code: string) => {
    const next = withDefaultModel(getSettings(), settings, key, code, data?.models?.vendor?.vendor_code)
    saveSettings(next)
    onSettingsChange(next)
  }

  return (
    <div className="max-w-3xl space-y-6">
      <KeyStorageNotice />
      <div className="grid gap-3 sm:grid-cols-2">
        <div className="lumen-stat-card space-y-2 p-4">
          <div className="text-muted-foreground text-xs">可用余额</div>
          <div className="text-3xl font-semibold" data-testid="model-balance">
            {balanceText(data)}
          </div>
          <Button
            variant="outline"
            size="sm"
            onClick={() => void refreshQuota().catch((error: unknown) => console.error('[ny-orvane] refreshQuota failed:', error))}
          >
            更新余额
          </Button>
        </div>
        <div className="lumen-stat-card space-y-2 p-4">
          <div className="text-muted-foreground text-xs">最近更新</div>
          <div className="text-base font-semibold">{timeText(data?.quota?.quota_sync_time, language)}</div>
          <div className="text-muted-foreground text-xs">{freshnessText(offline, stale)}</div>
        </div>
      </div>
      {hasModels ? (
        <>
          <section className="grid gap-4 sm:grid-cols-2">
            <label className="space-y-1.5">
              <span className="text-sm">默认对话模型</span>
              <ModelSelect
                label="默认对话模型"
                value={settings.genTextModel || choices.defaultText?.model_code || ''}
                stored={settings.genTextModel}
                models={choices.text}
                placeholder="暂时没有可选模型"
                onChange={(code) => choose('genTextModel', code)}
              />
            </label>
            <label className="space-y-1.5">
              <span className="text-sm">默认绘图模型</span>
              <ModelSelect
                label="默认绘图模型"
                value={settings.genImageModel || choices.defaultImage?.model_code || ''}
                stored={settings.genImageModel}
                models={choices.image}
                placeholder="暂时没有可选模型"
                onChange={(code) => choose('genImageModel', code)}
              />
            </label>
          </section>
          <section className="space-y-5">
            <ModelGrid title="对话模型" models={choices.text} currentCode={choices.defaultText?.model_code ?? ''} />
            <ModelGrid title="绘图模型" models={choices.image} currentCode={choices.defaultImage?.model_code ?? ''} />
          </section>
        </>
      ) : (
        <div className="lumen-section-muted p-4 text-sm">当前账号暂时没有可用模型</div>
      )}
    </div>
  )
}
