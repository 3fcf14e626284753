import { useState } from 'react'
import { Button } from '../../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../components/ui/dialog'
import { useLanguage } from '../../i18n/LanguageProvider'

const EXAMPLES = `${'{'}
  "mcpServers": {
    "filesystem": { "command": "npx", "args": ["-y", "@modelcontextprotocol/server-filesystem", "~/Documents"] }
  }
}

{
  "mcpServers": {
    "remote-search": { "type": "http", "url": "https://example.com/mcp" }
  }
}`

export function McpImportDialog({
  open,
  onClose,
  onImport,
}: {
  open: boolean
  onClose: () => void
  onImport: (text: string) => boolean
}) {
  const { t } = useLanguage()
  const [text, setText] = useState('')
  const submit = () => {
    if (!onImport(text)) return
    setText('')
    onClose()
  }
  return (
    <Dialog open={open} onOpenChange={(next) => !next && onClose()}>
      <DialogContent className="sm:max-w-2xl">
        <DialogHeader>
          <DialogTitle>{t.settings.mcpImportTitle}</DialogTitle>
          <DialogDescription>{t.settings.mcpImportDesc}</DialogDescription>
        </DialogHeader>
        <textarea
          className="border-input bg-background h-72 w-full rounded-md border p-3 font-mono text-xs"
          aria-label={t.settings.mcpImportTitle}
          placeholder={`${t.settings.mcpImportPlaceholder}\n\n${EXAMPLES}`}
          value={text}
          onChange={(event) => setText(event.target.value)}
        />
        <DialogFooter>
          <Button variant="outline" onClick={onClose}>
            {t.common.cancel}
          </Button>
          <Button disabled={!text.trim()} onClick={submit}>
            {t.settings.mcpImportButton}
          </Button>
        </DialogFooter>
      </DialogContent>
    </Dialog>
  )
}
