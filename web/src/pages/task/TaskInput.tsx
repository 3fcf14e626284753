import { ArrowDown } from 'lucide-react'
import { useMemo, useState } from 'react'
import { ChatInput } from '../../features/chat/components/chat-input/ChatInput'
import { GenTextModelSelector } from '../../features/chat/components/chat-input/GenTextModelSelector'
import type { MessageAttachment } from '../../features/chat/components/chat-input/attachment-types'
import { buildModelOptions } from '../../features/chat/components/chat-input/model-options'
import { findModelOption, modelOptionValue } from '../../features/chat/components/chat-input/model-value'
import { useLanguage } from '../../i18n/LanguageProvider'
import { useNyOrvane } from '../../features/account/components/NyOrvaneProvider'
import { resolveGenTextConfig } from '../../features/chat/agent'
import type { ModelSelection } from '../../features/chat/agent'
import { saveGenTextConfig } from '../../services/settings/store'
import type { NavigationTextModel } from './navigation-state'

function initialSelection(options: ReturnType<typeof buildModelOptions>, fromNavigation: NavigationTextModel | undefined): string {
  const navigated = fromNavigation && options.find((option) => option.providerId === fromNavigation.provider && option.modelName === fromNavigation.model)
  if (navigated) return modelOptionValue(navigated)
  const saved = resolveGenTextConfig()
  const matching = saved && options.find((option) => option.providerId === saved.provider && option.modelName === saved.model)
  if (matching) return modelOptionValue(matching)
  console.log('[TaskInput] No valid gen-text model selected for current user')
  return ''
}

export function TaskInput({
  isRunning,
  onStop,
  onReply,
  draftPrompt,
  navigationModel,
  showScrollButton,
  onScrollToBottom,
  pendingAttachment,
  onPendingAttachmentConsumed,
}: {
  isRunning: boolean
  onStop: () => void
  onReply: (text: string, attachments: MessageAttachment[] | undefined, model: ModelSelection | undefined) => void
  draftPrompt: string | undefined
  navigationModel: NavigationTextModel | undefined
  showScrollButton: boolean
  onScrollToBottom: () => void
  pendingAttachment: MessageAttachment | null
  onPendingAttachmentConsumed: () => void
}) {
  const { t } = useLanguage()
  const { bootstrap } = useNyOrvane()
  const navigationKey = navigationModel ? `${navigationModel.provider}:${navigationModel.model}` : ''
  const options = useMemo(() => (void bootstrap, buildModelOptions()), [bootstrap])
  const [chosen, setChosen] = useState<{ key: string; value: string } | null>(null)
  // Chosen again whenever the model list or the navigation model changes.
  const [basis, setBasis] = useState(() => ({ options, navigationKey, value: initialSelection(options, navigationModel) }))
  if (basis.options !== options || basis.navigationKey !== navigationKey) {
    setBasis({ options, navigationKey, value: initialSelection(options, navigationModel) })
  }
  const value = chosen?.key === navigationKey ? chosen.value : basis.value

  const choose = (next: string) => {
    const option = findModelOption(options, next)
    if (!option) return
    setChosen({ key: navigationKey, value: next })
    saveGenTextConfig(option.providerId, option.modelName)
  }

  const submit = (text: string, attachments?: MessageAttachment[]) => {
    const option = findModelOption(options, value)
    onReply(text, attachments, option ? { model: option.modelName, providerId: option.providerId } : undefined)
  }

  return (
    <div className="relative flex flex-col items-center gap-2">
      {showScrollButton && (
        <button
          type="button"
          title={t.common.scrollToBottom || 'Scroll to bottom'}
          onClick={onScrollToBottom}
          className="bg-background border-border absolute -top-12 flex size-9 items-center justify-center rounded-full border shadow"
        >
          <ArrowDown className="size-4" />
        </button>
      )}
      <ChatInput
        variant="reply"
        placeholder={t.home.reply}
        isRunning={isRunning}
        onStop={onStop}
        onSubmit={submit}
        initialValue={draftPrompt ?? ''}
        pendingAttachment={pendingAttachment}
        onPendingAttachmentConsumed={onPendingAttachmentConsumed}
        modelSelector={
          options.length > 0 ? <GenTextModelSelector size="sm" models={options} value={value} onValueChange={choose} disabled={isRunning} /> : undefined
        }
      />
    </div>
  )
}
