import { Eye, EyeOff, RotateCcw, Sparkles } from 'lucide-react'
import { useEffect, useMemo, useRef, useState } from 'react'
import ReactMarkdown from 'react-markdown'
import { useNavigate } from 'react-router'
import remarkGfm from 'remark-gfm'
import { Button } from '../../components/ui/button'
import { Dialog, DialogContent, DialogDescription, DialogFooter, DialogHeader, DialogTitle } from '../../components/ui/dialog'
import { useLanguage } from '../../i18n/LanguageProvider'
import { useClientConfig } from '../../services/client-config/ClientConfigProvider'
import {
  buildRevisionAttachment,
  buildRevisionPrompt,
  EMPTY_PROMPT_DOCUMENT_MESSAGE,
  loadPromptDocument,
  savePromptDocument,
  type PromptDocumentEdit,
  type PromptDocumentKind,
} from '../../services/prompt-documents'
import type { Settings } from '../../services/settings/model'
import { buildSessionTaskId, buildTaskRoute, generateRandomSessionId } from '../../services/task-naming'
import type { SettingsPageProps } from '../page-props'
import { parseFrontmatter, resolveIndustryLabel } from '../../lib/frontmatter'
import { createLatestSaver } from './latest-save'

export interface PromptDocumentEditorProps extends SettingsPageProps {
  kind: PromptDocumentKind
  fileLabel: string
  menuLabel: string
  title: string
  description: string
  defaultValue: string
}

// The navigation state with which an AI edit opens the task page.
export interface PromptDocumentEditState {
  prompt: string
  attachments: ReturnType<typeof buildRevisionAttachment>[]
  sessionId: string
  taskIndex: 1
  promptDocumentEdit: PromptDocumentEdit
}

export const SETTINGS_KEY_OF: Record<PromptDocumentKind, 'soulMarkdown' | 'agentsMarkdown'> = {
  soul: 'soulMarkdown',
  agents: 'agentsMarkdown',
}

// Keystrokes start saves faster than the file is written; per document only
// the newest text waiting is written, one write after another.
const savers: Record<PromptDocumentKind, ReturnType<typeof createLatestSaver<string, string>>> = {
  soul: createLatestSaver((text: string) => savePromptDocument('soul', text)),
  agents: createLatestSaver((text: string) => savePromptDocument('agents', text)),
}

export function buildPromptDocumentEditState(
  edit: Omit<PromptDocumentEdit, 'request'>,
  request: string,
  currentText: string,
  sessionId: string = generateRandomSessionId(),
): { route: string; state: PromptDocumentEditState } {
  const promptDocumentEdit: PromptDocumentEdit = { ...edit, request: request.trim() }
  const taskId = buildSessionTaskId(sessionId, 1)
  return {
    route: buildTaskRoute(taskId),
    state: {
      prompt: buildRevisionPrompt(promptDocumentEdit),
      attachments: [buildRevisionAttachment(promptDocumentEdit, currentText)],
      sessionId,
      taskIndex: 1,
      promptDocumentEdit,
    },
  }
}

export function PromptDocumentEditor({
  settings,
  onSettingsChange,
  onClose,
  kind,
  fileLabel,
  menuLabel,
  title,
  description,
  defaultValue,
}: PromptDocumentEditorProps) {
  const { t } = useLanguage()
  const { config } = useClientConfig()
  const navigate = useNavigate()
  const settingsKey = SETTINGS_KEY_OF[kind]
  const [text, setText] = useState(() => settings[settingsKey] || defaultValue)
  const [showPreview, setShowPreview] = useState(true)
  const [aiOpen, setAiOpen] = useState(false)
  const [request, setRequest] = useState('')
  const edited = useRef(false)
  // The newest settings, for saves that finish after a later change.
  const latestSettings = useRef<Settings>(settings)
  const latestOnChange = useRef(onSettingsChange)
  useEffect(() => {
    latestSettings.current = settings
    latestOnChange.current = onSettingsChange
  }, [settings, onSettingsChange])

  useEffect(() => {
    let active = true
    edited.current = false
    loadPromptDocument(kind, defaultValue)
      .then((loaded) => {
        if (active && !edited.current) setText(loaded)
      })
      .catch((error: unknown) => console.error('[PromptDocumentSettings] Failed to load document:', kind, error))
    return () => {
      active = false
    }
  }, [kind, defaultValue])

  const store = (next: string, failure: string) => {
    if (!next.trim()) {
      console.error(failure, kind, new Error(EMPTY_PROMPT_DOCUMENT_MESSAGE))
      return
    }
    savers[kind](next)
      .then((saved) => {
        if (saved) latestOnChange.current({ ...latestSettings.current, [settingsKey]: saved.result })
      })
      .catch((error: unknown) => console.error(failure, kind, error))
  }

  const onEdit = (next: string) => {
    edited.current = true
    setText(next)
    store(next, '[PromptDocumentSettings] Failed to save document:')
  }

  const onRestore = () => {
    edited.current = true
    const next = defaultValue.trim()
    setText(next)
    store(next, '[PromptDocumentSettings] Failed to reset document:')
  }

  const onStartAiEdit = () => {
    if (!request.trim()) return
    const { route, state } = buildPromptDocumentEditState({ kind, fileLabel, menuLabel, title }, request, text)
    setAiOpen(false)
    setRequest('')
    onClose()
    void navigate(route, { state })
  }

  const parsed = useMemo(() => parseFrontmatter(text), [text])
  const industry = resolveIndustryLabel(parsed.frontmatter, config.clientApp, t.settings.currentIndustry)
  const helper = kind === 'soul' ? t.settings.soulHelper : t.settings.agentsHelper

  return (
    <div className="space-y-5">
      <div className="grid gap-4 lg:grid-cols-[2fr_1fr]">
        <div className="lumen-card space-y-3 p-5">
          <h3 className="text-base font-semibold">{title}</h3>
          <p className="text-muted-foreground text-sm leading-6">{description}</p>
          <p className="text-muted-foreground text-xs leading-5">{helper}</p>
          <div className="grid grid-cols-2 gap-3">
            <div className="bg-muted rounded-lg px-3 py-2">
              <div className="text-muted-foreground text-xs">{t.settings.docFileLabel}</div>
              <div className="font-mono text-sm">{fileLabel}</div>
            </div>
            <div className="bg-muted rounded-lg px-3 py-2">
              <div className="text-muted-foreground text-xs">{t.settings.currentIndustry}</div>
              <div className="text-sm" data-testid="industry-label">
                {industry}
              </div>
            </div>
          </div>
        </div>
        <div className="lumen-card flex flex-col gap-3 p-5">
          <h3 className="text-sm font-semibold">{t.settings.editTips}</h3>
          <ul className="text-muted-foreground list-disc space-y-1 pl-4 text-xs leading-5">
            <li>{t.settings.editTipShort}</li>
            <li>{t.settings.editTipStructure}</li>
            <li>{t.settings.editTipReview}</li>
          </ul>
          <Button className="mt-auto w-full" onClick={() => setAiOpen(true)}>
            <Sparkles />
            {t.settings.askAiToRewrite}
          </Button>
        </div>
      </div>

      <div className={showPreview ? 'grid gap-4 lg:grid-cols-2' : 'grid gap-4'}>
        <div className="lumen-card flex flex-col gap-3 p-4">
          <div className="flex flex-wrap items-start justify-between gap-2">
            <div>
              <h3 className="text-sm font-semibold">{t.settings.documentEditorTitle}</h3>
              <p className="text-muted-foreground text-xs">{t.settings.documentEditorDescription}</p>
            </div>
            <div className="flex gap-2">
              <Button variant="outline" size="sm" onClick={() => setShowPreview((shown) => !shown)}>
                {showPreview ? <EyeOff /> : <Eye />}
                {showPreview ? t.settings.hidePreview : t.settings.showPreview}
              </Button>
              <Button variant="outline" size="sm" onClick={onRestore}>
                <RotateCcw />
                {t.settings.restoreRecommended}
              </Button>
            </div>
          </div>
          <textarea
            aria-label={fileLabel}
            spellCheck={false}
            className="border-input min-h-[420px] w-full flex-1 resize-y rounded-md border bg-transparent p-3 font-mono text-xs leading-5"
            value={text}
            onChange={(event) => onEdit(event.target.value)}
          />
        </div>
        {showPreview && (
          <div className="lumen-card flex min-h-[420px] flex-col gap-3 overflow-hidden p-4">
            <div>
              <h3 className="text-sm font-semibold">{t.settings.previewTitle}</h3>
              <p className="text-muted-foreground text-xs">{t.settings.previewDescription}</p>
            </div>
            <div className="min-h-0 flex-1 space-y-3 overflow-y-auto">
              {parsed.frontmatter && (
                <div className="bg-muted rounded-lg p-3">
                  <div className="mb-2 text-xs font-semibold">{t.settings.metadataTitle}</div>
                  <dl className="grid grid-cols-[auto_1fr] gap-x-3 gap-y-1 text-xs">
                    {Object.entries(parsed.frontmatter).map(([key, value]) => (
                      <div key={key} className="contents">
                        <dt className="text-muted-foreground uppercase">{key}</dt>
                        <dd>{value}</dd>
                      </div>
                    ))}
                  </dl>
                </div>
              )}
              <div className="prose prose-sm dark:prose-invert max-w-none">
                <ReactMarkdown remarkPlugins={[remarkGfm]}>{parsed.body}</ReactMarkdown>
              </div>
            </div>
          </div>
        )}
      </div>

      <Dialog open={aiOpen} onOpenChange={setAiOpen}>
        <DialogContent>
          <DialogHeader>
            <DialogTitle>{t.settings.aiEditDialogTitle}</DialogTitle>
            <DialogDescription>{t.settings.aiEditDialogDescription}</DialogDescription>
          </DialogHeader>
          <div className="bg-muted rounded-lg px-3 py-2">
            <div className="text-muted-foreground text-xs">{t.settings.docFileLabel}</div>
            <div className="font-mono text-sm">{fileLabel}</div>
          </div>
          <textarea
            aria-label={t.settings.aiEditDialogTitle}
            className="border-input min-h-28 w-full rounded-md border bg-transparent p-3 text-sm"
            placeholder={t.settings.aiEditDialogPlaceholder}
            value={request}
            onChange={(event) => setRequest(event.target.value)}
          />
          <DialogFooter>
            <Button variant="outline" onClick={() => setAiOpen(false)}>
              {t.common.cancel}
            </Button>
            <Button disabled={!request.trim()} onClick={onStartAiEdit}>
              {t.settings.startAiEdit}
            </Button>
          </DialogFooter>
        </DialogContent>
      </Dialog>
    </div>
  )
}
