import { useState } from 'react'
import { Button } from '../../../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../../components/ui/dialog'
import { useLanguage } from '../../../i18n/LanguageProvider'
import { useOwnTexts } from '../../../i18n/own-texts'
import type { ImportOutcome } from '../model/mcp-servers'
import { MCP_TEXTS } from './mcp-texts'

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
  onImport: (text: string) => ImportOutcome
}) {
  const { t } = useLanguage()
  const texts = useOwnTexts(MCP_TEXTS)
  const [text, setText] = useState('')
  const [messages, setMessages] = useState<{ text: string; refused: boolean }[]>([])
  const close = () => {
    setMessages([])
    onClose()
  }
  // Everything taken: the dialog closes. Otherwise it stays open with the
  // text and says what was taken and what was refused, and why.
  const submit = () => {
    const outcome = onImport(text)
    if (outcome.taken === null) return setMessages([{ text: texts.importInvalidJson, refused: true }])
    if (outcome.refused.length === 0 && outcome.taken.length > 0) {
      setText('')
      close()
      return
    }
    if (outcome.taken.length === 0 && outcome.refused.length === 0) return setMessages([{ text: texts.importNothing, refused: true }])
    setMessages([
      ...(outcome.taken.length > 0 ? [{ text: texts.importTaken(outcome.taken.join(', ')), refused: false }] : []),
      ...outcome.refused.map(({ name, problem }) => ({ text: texts.importRefused(name || '""', texts.problems[problem]), refused: true })),
    ])
  }
  return (
    <Dialog open={open} onOpenChange={(next) => !next && close()}>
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
        {messages.length > 0 && (
          <div role="alert" className="flex flex-col gap-1 text-sm">
            {messages.map((message) => (
              <p key={message.text} className={message.refused ? 'break-words text-red-600 dark:text-red-400' : 'text-muted-foreground break-words'}>
                {message.text}
              </p>
            ))}
          </div>
        )}
        <DialogFooter>
          <Button variant="outline" onClick={close}>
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
