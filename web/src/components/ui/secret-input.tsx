import { Eye, EyeOff } from 'lucide-react'
import { useState, type ComponentProps } from 'react'
import { useLanguage } from '../../i18n/LanguageProvider'
import { mergeClassNames } from './merge-class-names'

const REVEAL_LABELS = {
  'zh-CN': { show: '显示', hide: '隐藏' },
  'en-US': { show: 'Show', hide: 'Hide' },
} as const

// A key or other secret: masked until the user asks to see it.
export function SecretInput({ className, 'aria-label': ariaLabel, ...props }: Omit<ComponentProps<'input'>, 'type'>) {
  const { language } = useLanguage()
  const [shown, setShown] = useState(false)
  const labels = REVEAL_LABELS[language]
  const what = ariaLabel ? ` ${ariaLabel}` : ''
  return (
    <div className={mergeClassNames('relative flex min-w-0 flex-1 items-center', className)}>
      <input
        {...props}
        aria-label={ariaLabel}
        type={shown ? 'text' : 'password'}
        autoComplete="off"
        spellCheck={false}
        className="border-input bg-background h-9 w-full min-w-0 rounded-md border pr-9 pl-3 text-sm disabled:opacity-50"
      />
      <button
        type="button"
        className="text-muted-foreground hover:text-foreground absolute right-2"
        aria-label={(shown ? labels.hide : labels.show) + what}
        onClick={() => setShown((value) => !value)}
      >
        {shown ? <EyeOff className="size-4" /> : <Eye className="size-4" />}
      </button>
    </div>
  )
}
