import { Check, Copy } from 'lucide-react'
import { useEffect, useState } from 'react'
import { useLanguage } from '../../../../i18n/LanguageProvider'
import { copyText } from '../../../../lib/clipboard'

export function CopyButton({ text }: { text: string }) {
  const { t } = useLanguage()
  const [copied, setCopied] = useState(false)
  useEffect(() => {
    if (!copied) return
    const timer = setTimeout(() => setCopied(false), 2000)
    return () => clearTimeout(timer)
  }, [copied])
  return (
    // Shown at once on hover, not faded in: a fading button gets a layer of
    // its own, which costs software GL a frame's work (see Button).
    <button
      type="button"
      onClick={() =>
        copyText(text).then(
          () => setCopied(true),
          (error: unknown) => console.error('Failed to copy:', error),
        )
      }
      className="text-muted-foreground hover:text-foreground flex items-center gap-1 rounded px-1.5 py-0.5 text-xs opacity-0 group-hover:opacity-100 focus:opacity-100"
    >
      {copied ? <Check className="size-3.5" /> : <Copy className="size-3.5" />}
      {copied ? t.common.copied : t.common.copy}
    </button>
  )
}
