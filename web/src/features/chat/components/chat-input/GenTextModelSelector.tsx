import { Select, SelectContent, SelectItem, SelectTrigger } from '../../../../components/ui/select'
import { useLanguage } from '../../../../i18n/LanguageProvider'
import { mergeClassNames } from '../../../../components/ui/merge-class-names'
import type { ModelOption } from './attachment-types'
import { findModelOption, modelOptionValue } from './model-value'

export function GenTextModelSelector({
  models,
  value,
  onValueChange,
  disabled = false,
  size = 'sm',
  className,
}: {
  models: readonly ModelOption[]
  value: string
  onValueChange: (value: string) => void
  disabled?: boolean
  size?: 'sm' | 'md'
  className?: string
}) {
  const { t } = useLanguage()
  const current = findModelOption(models, value)
  return (
    <Select value={current ? value : ''} onValueChange={onValueChange} disabled={disabled}>
      <SelectTrigger
        aria-label={t.settings.model}
        className={mergeClassNames(size === 'sm' ? 'h-8 max-w-[16rem] text-xs' : 'h-9 max-w-[20rem] text-sm', 'border-none shadow-none', className)}
      >
        <span className="truncate">{current ? `${current.providerName} / ${current.modelName}` : 'Select model...'}</span>
      </SelectTrigger>
      <SelectContent>
        {models.map((option) => (
          <SelectItem key={modelOptionValue(option)} value={modelOptionValue(option)}>
            <span className="flex flex-col">
              <span className="text-muted-foreground text-xs">{option.providerName}</span>
              <span>{option.modelName}</span>
            </span>
          </SelectItem>
        ))}
      </SelectContent>
    </Select>
  )
}
