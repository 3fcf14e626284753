import { useEffect, useState } from 'react'
import { OPEN_SETTINGS_EVENT } from '../services/open-settings'
import type { SettingsCategory } from './categories'
import { LazySettingsDialog } from './LazySettingsDialog'

// Opens the settings dialog when any page asks for it (a run's error
// actions name the page to show), wherever the page's own button is.
export function SettingsRequests() {
  const [open, setOpen] = useState(false)
  const [category, setCategory] = useState<SettingsCategory | undefined>(undefined)
  useEffect(() => {
    const onRequest = (event: Event) => {
      const detail = (event as CustomEvent<{ initialCategory?: SettingsCategory }>).detail
      setCategory(detail?.initialCategory)
      setOpen(true)
    }
    window.addEventListener(OPEN_SETTINGS_EVENT, onRequest)
    return () => window.removeEventListener(OPEN_SETTINGS_EVENT, onRequest)
  }, [])
  return <LazySettingsDialog open={open} onOpenChange={setOpen} initialCategory={category} />
}
