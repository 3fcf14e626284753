import { ArrowUp, BookOpen, FileText, Loader2, Paperclip, Plug, Plus, Sparkles, Square, X } from 'lucide-react'
import { useCallback, useEffect, useLayoutEffect, useRef, useState, type ClipboardEvent, type KeyboardEvent, type ReactNode } from 'react'
import { useLanguage } from '../../../../i18n/LanguageProvider'
import type { KnowledgeDocSummary } from '../../../../storage/database'
import { Button } from '../../../../components/ui/button'
import { DropdownMenu, DropdownMenuContent, DropdownMenuItem, DropdownMenuTrigger } from '../../../../components/ui/dropdown-menu'
import { mergeClassNames } from '../../../../components/ui/merge-class-names'
import type { MessageAttachment, PendingAttachment } from './attachment-types'
import { KnowledgePickerDialog } from './KnowledgePickerDialog'
import { knowledgeDocToAttachment, knowledgeDocToFile } from './knowledge-files'
import { toMessageAttachments, toPendingAttachment } from './pending-attachments'
import { applySlashPick, loadSlashItems, matchSlashItems, removeSlashQuery, rewriteSlashCommands, slashQueryOf, type SlashItem } from './slash-items'
import { useOwnTexts } from '../../../../i18n/own-texts'
import { ARIA_TEXTS } from '../../../../i18n/aria-texts'

export const FILE_PICKER_ACCEPT = 'image/*,.pdf,.doc,.docx,.txt,.md,.json,.csv,.xlsx,.xls,.pptx,.ppt'
const HEIGHTS = { home: { min: 56, max: 200 }, reply: { min: 20, max: 120 } } as const
// WebKit delivers the Enter that ends a composition just after its end event.
const COMPOSITION_GRACE_MS = 10
const SAVING_CHIP_DELAY_MS = 500

export interface ChatInputProps {
  initialValue?: string
  placeholder?: string
  isRunning?: boolean
  onSubmit: (text: string, attachments?: MessageAttachment[]) => void
  onStop?: () => void
  variant?: 'home' | 'reply'
  className?: string
  disabled?: boolean
  autoFocus?: boolean
  modelSelector?: ReactNode
  pendingAttachment?: MessageAttachment | null
  onPendingAttachmentConsumed?: () => void
}

function SlashMenu({
  items,
  loading,
  highlighted,
  onPick,
}: {
  items: SlashItem[]
  loading: boolean
  highlighted: number
  onPick: (item: SlashItem) => void
}) {
  const count = loading ? 'Loading...' : `${items.length}${items.length === 1 ? ' result' : ' results'}`
  return (
    <div role="listbox" aria-label="Slash Commands" className="bg-popover text-popover-foreground absolute bottom-full left-0 z-20 mb-2 w-full max-w-md rounded-lg border shadow-lg">
      <div className="text-muted-foreground flex justify-between border-b px-3 py-2 text-xs">
        <span>Slash Commands</span>
        <span>{count}</span>
      </div>
      {!loading && items.length === 0 ? (
        <p className="text-muted-foreground px-3 py-3 text-sm">No matching skills or MCP tools</p>
      ) : (
        <div className="max-h-72 overflow-y-auto py-1">
          {items.map((item, index) => (
            <button
              key={item.id}
              type="button"
              role="option"
              aria-selected={index === highlighted}
              onMouseDown={(event) => event.preventDefault()}
              onClick={() => onPick(item)}
              className={mergeClassNames('flex w-full items-start gap-2 px-3 py-2 text-left', index === highlighted ? 'bg-muted' : 'hover:bg-muted/60')}
            >
              {item.type === 'skill' ? <Sparkles className="text-primary mt-0.5 size-4 shrink-0" /> : <Plug className="mt-0.5 size-4 shrink-0 text-sky-500" />}
              <span className="min-w-0 flex-1">
                <span className="flex items-center gap-2 text-sm">
                  <span className="font-medium">/{item.name}</span>
                  <span className="text-muted-foreground text-xs">{item.type}</span>
                </span>
                {item.description && <span className="text-muted-foreground line-clamp-2 text-xs">{item.description}</span>}
              </span>
            </button>
          ))}
        </div>
      )}
    </div>
  )
}

export function ChatInput({
  initialValue = '',
  placeholder = 'Type a message...',
  isRunning = false,
  onSubmit,
  onStop,
  variant = 'reply',
  className,
  disabled = false,
  autoFocus = false,
  modelSelector,
  pendingAttachment,
  onPendingAttachmentConsumed,
}: ChatInputProps) {
  const { t } = useLanguage()
  const ariaTexts = useOwnTexts(ARIA_TEXTS)
  const [text, setText] = useState(initialValue)
  const [attachments, setAttachments] = useState<PendingAttachment[]>([])
  const [slashItems, setSlashItems] = useState<SlashItem[]>([])
  const [slashLoading, setSlashLoading] = useState(true)
  const [highlighted, setHighlighted] = useState(0)
  const [knowledgeOpen, setKnowledgeOpen] = useState(false)
  const [previousInitial, setPreviousInitial] = useState(initialValue)
  const textareaRef = useRef<HTMLTextAreaElement>(null)
  const fileInputRef = useRef<HTMLInputElement>(null)
  const composingRef = useRef(false)
  const compositionEndRef = useRef(0)
  const consumedRef = useRef(new Set<string>())
  const wasRunningRef = useRef(isRunning)
  const blocked = isRunning || disabled

  // A new initial value replaces a blank text or one the user has not
  // changed since the previous initial value.
  if (initialValue !== previousInitial) {
    setPreviousInitial(initialValue)
    if (!text.trim() || text === previousInitial) setText(initialValue)
  }

  useEffect(() => {
    let current = true
    loadSlashItems()
      .then((items) => current && setSlashItems(items))
      .catch((error: unknown) => console.error('[ChatInput] Failed to load slash items:', error))
      .finally(() => current && setSlashLoading(false))
    return () => {
      current = false
    }
  }, [])

  useEffect(() => {
    if (autoFocus) textareaRef.current?.focus()
  }, [autoFocus])

  useEffect(() => {
    if (wasRunningRef.current && !isRunning) textareaRef.current?.focus()
    wasRunningRef.current = isRunning
  }, [isRunning])

  useLayoutEffect(() => {
    const box = textareaRef.current
    if (!box) return
    const { min, max } = HEIGHTS[variant]
    box.style.height = 'auto'
    const wanted = Math.min(Math.max(box.scrollHeight, min), max)
    box.style.height = `${wanted}px`
    box.style.overflowY = box.scrollHeight > max ? 'auto' : 'hidden'
  }, [text, variant])

  // A file that takes longer than a moment to store shows as a chip with a
  // spinner meanwhile; the finished attachment takes its place.
  const addFiles = useCallback(async (files: File[], pasted = false) => {
    for (const file of files) {
      const placeholderId = `saving_${Date.now()}_${Math.random().toString(36).slice(2, 8)}`
      const timer = window.setTimeout(() => {
        setAttachments((current) => [...current, { id: placeholderId, file, type: 'file', preview: '', saving: true }])
      }, SAVING_CHIP_DELAY_MS)
      try {
        const pending = await toPendingAttachment(file, pasted)
        setAttachments((current) => [...current.filter((item) => item.id !== placeholderId), pending])
      } finally {
        window.clearTimeout(timer)
        setAttachments((current) => (current.some((item) => item.id === placeholderId) ? current.filter((item) => item.id !== placeholderId) : current))
      }
    }
  }, [])

  useEffect(() => {
    if (!pendingAttachment || consumedRef.current.has(pendingAttachment.id)) return
    consumedRef.current.add(pendingAttachment.id)
    const incoming = pendingAttachment
    setAttachments((current) =>
      current.some((item) => item.id === incoming.id)
        ? current
        : [
            ...current,
            {
              id: incoming.id,
              file: new File([], incoming.name, { type: incoming.mimeType || 'application/octet-stream' }),
              type: incoming.type,
              preview: incoming.data,
              ...(incoming.path ? { path: incoming.path } : {}),
            },
          ],
    )
    onPendingAttachmentConsumed?.()
  }, [pendingAttachment, onPendingAttachmentConsumed])

  const slash = slashQueryOf(text)
  const matches = slash ? matchSlashItems(slashItems, slash.query) : []
  const menuOpen = slash !== null && !blocked

  const changeText = (next: string) => {
    setText(next)
    setHighlighted(0)
  }

  const pick = (item: SlashItem) => {
    changeText(applySlashPick(text, item))
    textareaRef.current?.focus()
  }

  const saving = attachments.some((item) => item.saving)
  const canSend = (text.trim() !== '' || attachments.length > 0) && !blocked && !saving

  const send = () => {
    if (!canSend) return
    const rewritten = rewriteSlashCommands(text, slashItems)
    const list = toMessageAttachments(attachments)
    setText('')
    setAttachments([])
    onSubmit(rewritten, list)
  }

  const composing = () => composingRef.current || Date.now() - compositionEndRef.current < COMPOSITION_GRACE_MS

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    if (event.nativeEvent.isComposing || composing()) return
    if (menuOpen && matches.length > 0) {
      if (event.key === 'ArrowDown' || event.key === 'ArrowUp') {
        event.preventDefault()
        const step = event.key === 'ArrowDown' ? 1 : -1
        setHighlighted((index) => (index + step + matches.length) % matches.length)
        return
      }
      if ((event.key === 'Enter' || event.key === 'Tab') && !event.shiftKey) {
        event.preventDefault()
        pick(matches[highlighted] ?? matches[0])
        return
      }
      if (event.key === 'Escape') {
        event.preventDefault()
        changeText(removeSlashQuery(text))
        return
      }
    }
    if (event.key === 'Enter' && !event.shiftKey) {
      event.preventDefault()
      send()
    }
  }

  const onPaste = (event: ClipboardEvent<HTMLTextAreaElement>) => {
    const images = [...event.clipboardData.items]
      .filter((item) => item.kind === 'file' && item.type.startsWith('image/'))
      .map((item) => item.getAsFile())
      .filter((file): file is File => file !== null)
    if (!images.length) return
    event.preventDefault()
    void addFiles(images, true)
  }

  const addKnowledge = async (docs: KnowledgeDocSummary[]) => {
    const files: File[] = []
    for (const doc of docs) {
      try {
        // A stored knowledge file is attached where it lies.
        const stored = await knowledgeDocToAttachment(doc)
        if (stored) {
          setAttachments((current) => [...current, stored])
          continue
        }
        const file = await knowledgeDocToFile(doc)
        if (file) files.push(file)
      } catch (error) {
        console.error('[ChatInput] Failed to convert knowledge document:', error)
      }
    }
    await addFiles(files)
  }

  const isHome = variant === 'home'
  return (
    <div className={mergeClassNames('relative w-full', className)}>
      {menuOpen && <SlashMenu items={matches} loading={slashLoading} highlighted={highlighted} onPick={pick} />}
      <div className={mergeClassNames('bg-card border-border flex flex-col rounded-2xl border shadow-sm', isHome ? 'gap-2 p-3' : 'gap-1 px-3 py-2')}>
        {attachments.length > 0 && (
          <div className="flex flex-wrap gap-2">
            {attachments.map((item) => (
              <div key={item.id} className="bg-muted flex max-w-[12rem] items-center gap-2 rounded-lg py-1 pr-1 pl-1 text-xs" data-testid="attachment-chip">
                {item.saving ? (
                  <Loader2 className="text-muted-foreground size-5 shrink-0 animate-spin" aria-label={t.common.loading} />
                ) : item.type === 'image' && item.preview ? (
                  <img src={item.preview} alt={item.file.name} className="size-8 rounded object-cover" />
                ) : (
                  <FileText className="text-muted-foreground size-5 shrink-0" />
                )}
                <span className="truncate">{item.file.name}</span>
                <button
                  type="button"
                  aria-label={`${t.common.remove} ${item.file.name}`}
                  onClick={() => setAttachments((current) => current.filter((other) => other.id !== item.id))}
                  className="hover:bg-background rounded p-0.5"
                >
                  <X className="size-3" />
                </button>
              </div>
            ))}
          </div>
        )}
        <textarea
          ref={textareaRef}
          value={text}
          rows={1}
          placeholder={placeholder}
          disabled={blocked}
          onChange={(event) => changeText(event.target.value)}
          onKeyDown={onKeyDown}
          onPaste={onPaste}
          onCompositionStart={() => {
            composingRef.current = true
          }}
          onCompositionEnd={() => {
            composingRef.current = false
            compositionEndRef.current = Date.now()
          }}
          className="placeholder:text-muted-foreground w-full resize-none bg-transparent text-sm leading-6 outline-none disabled:opacity-60"
        />
        <div className="flex items-center gap-2">
          <DropdownMenu>
            <DropdownMenuTrigger asChild disabled={blocked}>
              <Button variant="ghost" size="icon-sm" aria-label={t.common.add} disabled={blocked}>
                <Plus />
              </Button>
            </DropdownMenuTrigger>
            <DropdownMenuContent align="start">
              <DropdownMenuItem onSelect={() => fileInputRef.current?.click()}>
                <Paperclip />
                {t.home.addFilesOrPhotos}
              </DropdownMenuItem>
              <DropdownMenuItem onSelect={() => setKnowledgeOpen(true)}>
                <BookOpen />
                {t.home.selectFromKnowledgeBase}
              </DropdownMenuItem>
            </DropdownMenuContent>
          </DropdownMenu>
          {modelSelector}
          <div className="flex-1" />
          {isRunning ? (
            <Button size="icon-sm" variant="destructive" aria-label={t.task.stop} onClick={onStop}>
              <Square className="fill-current" />
            </Button>
          ) : (
            <Button size="icon-sm" aria-label={ariaTexts.send} disabled={!canSend} onClick={send}>
              <ArrowUp />
            </Button>
          )}
        </div>
      </div>
      <input
        ref={fileInputRef}
        type="file"
        multiple
        accept={FILE_PICKER_ACCEPT}
        hidden
        data-testid="file-picker"
        onChange={(event) => {
          const files = [...(event.target.files ?? [])]
          event.target.value = ''
          void addFiles(files)
        }}
      />
      <KnowledgePickerDialog open={knowledgeOpen} onClose={() => setKnowledgeOpen(false)} onSelect={(docs) => void addKnowledge(docs)} />
    </div>
  )
}
