import type { ReactNode } from 'react'
import { mergeClassNames } from './merge-class-names'

export type Tone = 'green' | 'amber' | 'red' | 'grey' | 'blue'

const TONES: Record<Tone, string> = {
  green: 'bg-emerald-500/10 text-emerald-700 dark:text-emerald-300',
  amber: 'bg-amber-500/15 text-amber-700 dark:text-amber-300',
  red: 'bg-red-500/10 text-red-700 dark:text-red-300',
  grey: 'bg-muted text-muted-foreground',
  blue: 'bg-sky-500/10 text-sky-700 dark:text-sky-300',
}

// The shape of the shared badge with a colour of its own (the shared class
// would override the tint).
export const TONE_BADGE = 'inline-flex items-center rounded-full px-2.5 py-1 text-xs leading-4 font-medium'

export function ToneBadge({ tone, children }: { tone: Tone; children: ReactNode }) {
  return <span className={mergeClassNames(TONE_BADGE, TONES[tone])}>{children}</span>
}

export function MessageBox({ tone, children }: { tone: 'error' | 'success'; children: ReactNode }) {
  return (
    <div
      role={tone === 'error' ? 'alert' : 'status'}
      className={mergeClassNames(
        'rounded-lg border px-4 py-3 text-sm',
        tone === 'error'
          ? 'border-red-500/30 bg-red-500/5 text-red-700 dark:text-red-300'
          : 'border-emerald-500/30 bg-emerald-500/5 text-emerald-700 dark:text-emerald-300',
      )}
    >
      {children}
    </div>
  )
}
