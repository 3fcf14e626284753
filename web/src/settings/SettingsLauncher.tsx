import { Settings2 } from 'lucide-react'
import { useState } from 'react'
import { Button } from '../components/ui/button'
import { useLanguage } from '../i18n/LanguageProvider'
import { LazySettingsDialog } from './LazySettingsDialog'

// A button that opens the settings dialog at the account page.
export function SettingsLauncher() {
  const { t } = useLanguage()
  const [open, setOpen] = useState(false)
  return (
    <>
      <Button variant="ghost" className="justify-start" onClick={() => setOpen(true)}>
        <Settings2 />
        {t.nav.settings}
      </Button>
      <LazySettingsDialog open={open} onOpenChange={setOpen} initialCategory="account" />
    </>
  )
}
