import { lazy, Suspense, useState } from 'react'
import type { SettingsDialogProps } from './SettingsDialog'

const SettingsDialog = lazy(() => import('./SettingsDialog').then((module) => ({ default: module.SettingsDialog })))

// The settings dialog and its pages load when it is first opened; once
// loaded it stays mounted, so closing keeps its own animation.
export function LazySettingsDialog(props: SettingsDialogProps) {
  const [wanted, setWanted] = useState(props.open)
  if (props.open && !wanted) setWanted(true)
  if (!wanted) return null
  return (
    <Suspense fallback={null}>
      <SettingsDialog {...props} />
    </Suspense>
  )
}
