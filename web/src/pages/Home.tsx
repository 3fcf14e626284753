import { useMemo, useState } from 'react'
import { useNavigate } from 'react-router'
import { ChatInput } from '../features/chat/components/chat-input/ChatInput'
import { beginSavingAttachments } from '../features/chat/components/chat-input/attachment-store'
import { GenTextModelSelector } from '../features/chat/components/chat-input/GenTextModelSelector'
import type { MessageAttachment, ModelOption } from '../features/chat/components/chat-input/attachment-types'
import { buildModelOptions } from '../features/chat/components/chat-input/model-options'
import { findModelOption, modelOptionValue } from '../features/chat/components/chat-input/model-value'
import { TaskListSidebar } from '../components/sidebar/TaskListSidebar'
import { useTaskList } from '../hooks/useTaskList'
import { useLanguage } from '../i18n/LanguageProvider'
import { SidebarProvider } from '../layout/SidebarProvider'
import { useNyOrvane } from '../features/account/components/NyOrvaneProvider'
import { resolveGenTextConfig } from '../features/chat/agent'
import { defaultAgentSessionDeps, sessionFolderOf } from '../features/chat/agent/session'
import { saveGenTextConfig } from '../services/settings/store'
import { buildTaskRoute, generateSessionId, generateTaskId } from '../services/task-naming'
import { createSession } from '../storage/database'
import type { TaskNavigationState } from './task/navigation-state'

function HomeContent() {
  const { t } = useLanguage()
  const navigate = useNavigate()
  const { bootstrap } = useNyOrvane()
  const taskList = useTaskList({ reloadAfterPin: true, logTag: '[Home]' })
  // Rebuilt whenever the account's bootstrap changes.
  const options = useMemo<ModelOption[]>(() => (void bootstrap, buildModelOptions()), [bootstrap])
  const [chosen, setChosen] = useState<string | null>(null)
  // The saved choice, as a run would resolve it without a selection.
  const saved = useMemo(() => {
    const config = resolveGenTextConfig()
    return config ? options.find((option) => option.providerId === config.provider && option.modelName === config.model) : undefined
  }, [options])
  const value = chosen ?? (saved ? modelOptionValue(saved) : '')

  const choose = (next: string) => {
    const option = findModelOption(options, next)
    if (!option) return
    setChosen(next)
    saveGenTextConfig(option.providerId, option.modelName)
  }

  const send = async (text: string, attachments?: MessageAttachment[]) => {
    const prompt = text.trim()
    if (!prompt && !attachments?.length) return
    const sessionId = generateSessionId(prompt)
    // The attachments are copied into the task's session folder while the
    // task page opens; the page's run takes that copy.
    if (attachments?.length) void sessionFolderOf(defaultAgentSessionDeps, sessionId).then((folder) => folder && beginSavingAttachments(folder, attachments))
    try {
      await createSession({ id: sessionId, prompt })
    } catch (error) {
      console.error('[Home] Failed to create session:', error)
    }
    const option = findModelOption(options, value)
    const state: TaskNavigationState = {
      prompt,
      sessionId,
      taskIndex: 1,
      attachments,
      genTextModel: option ? { provider: option.providerId, providerName: option.providerName, model: option.modelName, baseUrl: option.baseUrl } : undefined,
    }
    navigate(buildTaskRoute(generateTaskId()), { state })
  }

  return (
    <div className="bg-sidebar flex h-screen w-full overflow-hidden">
      <TaskListSidebar taskList={taskList} />
      <main className="bg-background m-2 ml-0 flex flex-1 flex-col items-center justify-center overflow-y-auto rounded-2xl border px-6">
        <div className="flex w-full max-w-3xl flex-col items-center gap-8">
          <h1 className="text-foreground text-center text-3xl font-semibold">{t.home.welcomeTitle}</h1>
          <ChatInput
            variant="home"
            placeholder={t.home.inputPlaceholder}
            autoFocus
            onSubmit={(text, attachments) => void send(text, attachments)}
            modelSelector={options.length > 0 ? <GenTextModelSelector size="sm" models={options} value={value} onValueChange={choose} /> : undefined}
          />
        </div>
      </main>
    </div>
  )
}

export function Home() {
  return (
    <SidebarProvider>
      <HomeContent />
    </SidebarProvider>
  )
}
