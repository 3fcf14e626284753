import type { ReactNode } from 'react'
import { useLanguage } from '../../i18n/LanguageProvider'
import { useAppName } from '../../services/client-config/useAppName'
import { SettingsLauncher } from '../../settings/SettingsLauncher'
import { AppLogo } from './AppLogo'

// The window frame the routed pages share: the sidebar column (filled by the
// sidebar later) and the page panel with its header.
export function PageFrame({
  title,
  description,
  children,
}: {
  title: string
  description?: string
  children?: ReactNode
}) {
  const { t } = useLanguage()
  const { appName } = useAppName()
  return (
    <div className="bg-sidebar text-sidebar-foreground flex h-screen w-full overflow-hidden">
      <aside className="flex w-56 shrink-0 flex-col gap-6 px-4 py-5">
        <div className="flex items-center gap-3">
          <AppLogo alt={t.sidebar.logo.alt} />
          <span className="text-sidebar-foreground truncate text-base font-semibold">{appName}</span>
        </div>
        <p className="text-muted-foreground text-xs leading-5">{t.sidebar.productDescription}</p>
        <div className="mt-auto">
          <SettingsLauncher />
        </div>
      </aside>
      <main className="lumen-page-shell">
        <header className="lumen-page-header">
          <div className="min-w-0">
            <h1 className="lumen-page-title">{title}</h1>
            {description && <p className="lumen-page-description">{description}</p>}
          </div>
        </header>
        <div className="lumen-page-body">{children}</div>
      </main>
    </div>
  )
}
