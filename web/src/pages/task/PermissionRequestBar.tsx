import { ShieldQuestion } from 'lucide-react'
import { Button } from '../../components/ui/button'
import { useLanguage } from '../../i18n/LanguageProvider'
import type { AgentPermission } from '../../features/chat/agent'

function describe(permission: AgentPermission): string {
  for (const key of ['description', 'message', 'toolName', 'tool']) {
    const value = permission[key]
    if (typeof value === 'string' && value) return value
  }
  return ''
}

// A run that asks for a permission waits for the answer; without a way to
// give one it would wait forever.
export function PermissionRequestBar({ permission, onRespond }: { permission: AgentPermission; onRespond: (id: string, approved: boolean) => void }) {
  const { t } = useLanguage()
  const id = typeof permission.id === 'string' ? permission.id : ''
  return (
    <div className="border-border bg-card flex items-center gap-3 rounded-xl border px-4 py-3 text-sm" data-testid="permission-request">
      <ShieldQuestion className="size-4 shrink-0 text-amber-600" />
      <span className="min-w-0 flex-1 truncate">{describe(permission)}</span>
      <Button size="sm" variant="outline" onClick={() => onRespond(id, false)}>
        {t.common.no}
      </Button>
      <Button size="sm" onClick={() => onRespond(id, true)}>
        {t.common.yes}
      </Button>
    </div>
  )
}
