import { Loader2 } from 'lucide-react'
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState } from 'react'
import { useLocation, useSearchParams } from 'react-router'
import { saveAttachments } from '../features/chat/components/chat-input/attachment-store'
import type { MessageAttachment } from '../features/chat/components/chat-input/attachment-types'
import { attachmentMimeType } from '../features/chat/components/chat-input/mime-types'
import { MessageList } from '../features/chat/components/messages/MessageList'
import { UserMessage } from '../features/chat/components/messages/UserMessage'
import { QuestionForm } from '../features/chat/components/question/QuestionForm'
import { ArtifactPreview } from '../features/previews/components/ArtifactPreview'
import { usePreviewPanel } from '../features/previews/hooks/usePreviewPanel'
import { RightSidebar } from '../features/chat/components/right-sidebar/RightSidebar'
import { useArtifacts } from '../features/chat/components/right-sidebar/use-artifacts'
import { LeftSidebar } from '../components/sidebar/LeftSidebar'
import { sidebarTaskHandlers } from '../components/sidebar/task-handlers'
import { mergeClassNames } from '../components/ui/merge-class-names'
import { announceFilesChanged } from '../lib/file-events'
import { useLanguage } from '../i18n/LanguageProvider'
import { useSkillCreationRefresh } from '../features/skills/hooks/useSkillCreationRefresh'
import { SidebarProvider, useSidebar } from '../layout/SidebarProvider'
import { useAlwaysOnTop } from '../layout/useAlwaysOnTop'
import { defaultAgentSessionDeps } from '../features/chat/agent/session'
import type { AgentMessage, ModelSelection } from '../features/chat/agent'
import { useAgent } from '../features/chat/agent'
import { extractRevisionCandidate } from '../services/prompt-documents'
import { applyPromptDocumentRevision } from '../services/settings/store'
import { DocumentRevisionCard, type RevisionApplyState } from './task/DocumentRevisionCard'
import { readNavigationState } from './task/navigation-state'
import { PermissionRequestBar } from './task/PermissionRequestBar'
import { RunningToolIndicator, TaskHeader } from './task/TaskHeader'
import { TaskInput } from './task/TaskInput'
import { useAutoScroll } from './task/useAutoScroll'
import { useTaskData } from './task/useTaskData'
import { useTitleEditing } from './task/useTitleEditing'

// The agent session copies attachments into the task's session folder with
// the chat input's storage.
const AGENT_DEPS = { ...defaultAgentSessionDeps, saveAttachments }
const QUIET_SCROLLBAR =
  '[&::-webkit-scrollbar]:w-2 [&::-webkit-scrollbar-track]:bg-transparent [&::-webkit-scrollbar-thumb]:rounded-full [&::-webkit-scrollbar-thumb]:bg-muted-foreground/30 [&::-webkit-scrollbar-thumb:hover]:bg-muted-foreground/50'
const SIDEBAR_TOOLS = new Set(['Read', 'Write', 'Edit', 'Bash', 'Glob'])
const NO_MESSAGES: AgentMessage[] = []

// The page renders again at every step of a run (its start, each event);
// the sidebar's task list and the reply input take part only when their own
// props change.
const TaskSidebar = memo(LeftSidebar)
const ReplyInput = memo(TaskInput)

// A handler that keeps its identity across renders and calls the latest
// function it was given, so a memoised child is not drawn again for it.
function useStableHandler<Args extends unknown[], Result>(handler: (...args: Args) => Result): (...args: Args) => Result {
  const latest = useRef(handler)
  useLayoutEffect(() => {
    latest.current = handler
  })
  return useCallback((...args: Args) => latest.current(...args), [])
}

// A written file handed to the reply input as a reference: the input reads
// it from its path when the reply is sent.
function quotedAttachment(artifact: { name: string; path?: string }): MessageAttachment | null {
  if (!artifact.path) return null
  const suffix = Math.random().toString(36).slice(2, 8).padEnd(6, '0')
  return {
    id: `artifact-ref-${Date.now()}-${suffix}`,
    type: 'file',
    name: artifact.name,
    data: '',
    path: artifact.path,
    mimeType: attachmentMimeType(artifact.path),
  }
}

function TaskDetailContent() {
  const { t } = useLanguage()
  const [query] = useSearchParams()
  const taskId = query.get('taskId') || undefined
  const location = useLocation()
  const navigation = useMemo(() => readNavigationState(location.state), [location.state])
  const agent = useAgent(AGENT_DEPS)
  const { isAlwaysOnTop, toggleAlwaysOnTop } = useAlwaysOnTop()
  const { setLeftOpen, toggleLeft } = useSidebar()

  const navigationModel = navigation.genTextModel
  const initialGenTextModel = useMemo<ModelSelection | undefined>(
    () => (navigationModel ? { model: navigationModel.model, providerId: navigationModel.provider } : undefined),
    [navigationModel],
  )
  const data = useTaskData({
    taskId,
    initialPrompt: navigation.prompt,
    initialSessionId: navigation.sessionId,
    initialTaskIndex: navigation.taskIndex,
    initialAttachments: navigation.attachments,
    initialGenTextModel,
    loadTask: agent.loadTask,
    loadMessages: agent.loadMessages,
    runAgent: agent.runAgent,
  })
  const { task, isLoading } = data
  const { messages, isRunning, phase, pendingQuestion, pendingPermission } = agent
  // What is taken from the whole conversation (the files it wrote, the side
  // panel, a revision to apply) waits while the rest of a long task's
  // history is read after its first screen.
  const wholeMessages = agent.historyPending ? NO_MESSAGES : messages
  const { messagesEndRef, messagesContainerRef, showScrollButton, scrollToBottom } = useAutoScroll(isRunning, isLoading, messages.length, pendingQuestion?.id ?? '')
  const { titleInputRef, ...editing } = useTitleEditing(taskId, task, navigation.prompt, data.setTask, data.setAllTasks)

  const { artifacts, selectedArtifact, handleSelectArtifact } = useArtifacts({ messages: wholeMessages, taskId, workingDir: agent.sessionFolder ?? undefined })
  const [rightVisible, setRightVisible] = useState(false)
  const [autoShownFor, setAutoShownFor] = useState<string | null>(null)
  const preview = usePreviewPanel({ taskId, artifacts, sessionFolder: agent.sessionFolder })
  const { isPreviewVisible, setIsPreviewVisible: setPreviewVisible } = preview
  const [pendingAttachment, setPendingAttachment] = useState<MessageAttachment | null>(null)
  const [applyState, setApplyState] = useState<RevisionApplyState>({ state: 'idle' })
  const [applying, setApplying] = useState(false)
  const [shownTaskId, setShownTaskId] = useState(taskId)

  // Another task opened from the sidebar: its panels start closed again.
  if (shownTaskId !== taskId) {
    setShownTaskId(taskId)
    setPreviewVisible(false)
    setRightVisible(false)
    setAutoShownFor(null)
    setApplyState({ state: 'idle' })
  }

  // A run wrote or edited files: file cards read their sizes again.
  const { filesVersion } = agent
  useEffect(() => {
    if (filesVersion > 0) announceFilesChanged()
  }, [filesVersion])

  const displayPrompt = task?.prompt || navigation.prompt || ''
  const firstMessage = messages[0]
  // The prompt stands in for the first message only until that message is
  // there: a renamed task's title is no message anybody sent.
  const showPromptBubble = displayPrompt !== '' && firstMessage?.type !== 'user'
  const displayAttachments = navigation.attachments?.length ? navigation.attachments : messages.find((message) => message.type === 'user')?.attachments

  if (!isLoading && !agent.historyPending && task && task.id === taskId && autoShownFor !== taskId) {
    const tools = messages.filter((message) => message.type === 'tool_use').map((message) => message.name ?? '')
    const wanted =
      artifacts.length > 0 ||
      (agent.sessionFolder && tools.some((name) => SIDEBAR_TOOLS.has(name))) || tools.some((name) => name.startsWith('mcp__')) || tools.includes('Skill')
    if (wanted) {
      setAutoShownFor(taskId)
      setRightVisible(true)
    }
  }

  useEffect(() => {
    if (isPreviewVisible) setLeftOpen(false)
  }, [isPreviewVisible, setLeftOpen])

  useSkillCreationRefresh({ taskId, navigationState: navigation, running: isRunning, hasMessages: messages.length > 0 })

  const edit = navigation.promptDocumentEdit
  const candidate = useMemo(() => (edit ? extractRevisionCandidate(wholeMessages) : null), [edit, wholeMessages])

  const applyRevision = async () => {
    if (!edit || !candidate || !taskId) return
    setApplying(true)
    try {
      await applyPromptDocumentRevision(edit.kind, candidate.content, { sourceTaskId: taskId })
      setApplyState({ state: 'success' })
    } catch (error) {
      setApplyState({ state: 'error', message: error instanceof Error && error.message ? error.message : '应用修改失败' })
    } finally {
      setApplying(false)
    }
  }

  const handleReply = useStableHandler(
    (text: string, attachments?: MessageAttachment[], model?: ModelSelection) => {
      const prompt = text.trim()
      if ((!prompt && !attachments?.length) || isRunning || !taskId) return
      const notStarted = !task?.prompt?.trim() && !displayPrompt.trim() && messages.length === 0
      if (notStarted) {
        const session = navigation.sessionId ? { sessionId: navigation.sessionId, taskIndex: navigation.taskIndex ?? 1 } : undefined
        void agent.runAgent(prompt, taskId, session, attachments, model).then(() => agent.loadTask(taskId).then((row) => row && data.setTask(row)))
        return
      }
      void agent.continueConversation(prompt, attachments, model)
    },
  )
  const stopAgent = useStableHandler(() => void agent.stopAgent())
  const consumePendingAttachment = useCallback(() => setPendingAttachment(null), [])
  const { handleDeleteTask, handleToggleFavorite, handleTogglePinned, handleRenameTask } = data
  const taskHandlers = useMemo(
    () => sidebarTaskHandlers({ handleDeleteTask, handleToggleFavorite, handleTogglePinned, handleRenameTask }),
    [handleDeleteTask, handleToggleFavorite, handleTogglePinned, handleRenameTask],
  )

  const { backgroundTasks } = agent
  const runningTaskIds = useMemo(
    () => [...backgroundTasks.filter((entry) => entry.isRunning).map((entry) => entry.taskId), ...(isRunning && taskId ? [taskId] : [])],
    [backgroundTasks, isRunning, taskId],
  )
  const centred = !isPreviewVisible && !rightVisible

  return (
    <div className="bg-sidebar flex h-screen w-full overflow-hidden">
      <TaskSidebar tasks={data.allTasks} currentTaskId={taskId} runningTaskIds={runningTaskIds} {...taskHandlers} />
      {/* The panel's rounded corners clip nothing: a rounded clip around the
          conversation's scrolling box makes the window composite every
          scrolled frame through a mask. The side panels, which reach its
          right-hand corners, are rounded themselves. */}
      <div className="bg-background m-2 ml-0 flex min-w-0 flex-1 rounded-2xl border">
        <section
          className={mergeClassNames('flex min-w-[320px] flex-col', isPreviewVisible ? 'max-w-[500px] shrink-0' : 'flex-1')}
          style={isPreviewVisible ? { width: 'clamp(320px, 40%, 500px)' } : undefined}
          data-testid="task-main"
        >
          <TaskHeader
            taskId={taskId}
            prompt={displayPrompt}
            isRunning={isRunning}
            isAlwaysOnTop={isAlwaysOnTop}
            onToggleAlwaysOnTop={() => void toggleAlwaysOnTop()}
            onToggleLeft={toggleLeft}
            isRightSidebarVisible={rightVisible}
            onToggleRight={() => setRightVisible((visible) => !visible)}
            editing={editing}
            titleInputRef={titleInputRef}
          />
          {edit && (
            <DocumentRevisionCard
              edit={edit}
              hasCandidate={candidate !== null}
              isRunning={isRunning}
              applying={applying}
              applyState={applyState}
              onApply={() => void applyRevision()}
            />
          )}
          {/* A scrollbar of its own: the window's overlay scrollbar fades in
              and out by redrawing the whole box, frame after frame, for
              seconds after every change of the conversation.
              Its size comes from the column around it, never from what it
              holds, so it contains its size, layout and painting: a message
              drawn or measured inside is laid out from the box down instead
              of from the whole window (which also repainted a band of the
              window outside the box each time), and the box is the stacking
              context that paints what it holds. */}
          <div ref={messagesContainerRef} className={mergeClassNames('min-h-0 flex-1 overflow-y-auto px-6 pt-4 pb-24 [contain:strict]', QUIET_SCROLLBAR)} data-testid="message-area" data-scroll-root>
            <div className={mergeClassNames('flex flex-col gap-4', centred && 'mx-auto max-w-[800px]')}>
              {isLoading ? (
                <div className="text-muted-foreground flex items-center gap-2 text-sm">
                  <Loader2 className="size-4 animate-spin" />
                  {t.common.loading}
                </div>
              ) : (
                <>
                  {showPromptBubble && <UserMessage content={displayPrompt} attachments={displayAttachments} />}
                  <MessageList messages={messages} isRunning={isRunning} phase={phase} scroller={messagesContainerRef} onApprovePlan={() => void agent.approvePlan()} onRejectPlan={() => void agent.rejectPlan()} />
                  {isRunning && <RunningToolIndicator messages={messages} />}
                  {pendingPermission && <PermissionRequestBar permission={pendingPermission} onRespond={(id, approved) => void agent.respondToPermission(id, approved)} />}
                  {pendingQuestion && (
                    <QuestionForm key={pendingQuestion.id} pendingQuestion={pendingQuestion} onSubmit={(id, answers) => void agent.respondToQuestion(id, answers)} />
                  )}
                </>
              )}
              <div ref={messagesEndRef} />
            </div>
          </div>
          <div className={mergeClassNames('w-full px-6 pb-4', centred && 'mx-auto max-w-[800px]')}>
            <ReplyInput
              isRunning={isRunning}
              onStop={stopAgent}
              onReply={handleReply}
              draftPrompt={navigation.draftPrompt}
              navigationModel={navigationModel}
              showScrollButton={showScrollButton}
              onScrollToBottom={scrollToBottom}
              pendingAttachment={pendingAttachment}
              onPendingAttachmentConsumed={consumePendingAttachment}
            />
          </div>
        </section>
        {isPreviewVisible && (
          <div className={mergeClassNames('border-border min-w-0 flex-1 overflow-hidden border-l', !rightVisible && 'rounded-r-2xl')} data-testid="preview-panel">
            <ArtifactPreview
              artifact={selectedArtifact ?? null}
              onClose={preview.handleClosePreview}
              livePreviewUrl={preview.livePreviewUrl}
              livePreviewStatus={preview.livePreviewStatus}
              livePreviewError={preview.livePreviewError}
              onStartLivePreview={preview.workingDir ? preview.handleStartLivePreview : undefined}
              onStopLivePreview={preview.handleStopLivePreview}
            />
          </div>
        )}
        <aside
          className={mergeClassNames('border-border shrink-0 overflow-hidden rounded-r-2xl transition-[width] duration-300', rightVisible && 'border-l')}
          style={{ width: rightVisible ? 280 : 0 }}
          data-testid="right-sidebar"
          aria-hidden={!rightVisible}
        >
          {rightVisible && (
            <RightSidebar
              messages={wholeMessages}
              artifacts={artifacts}
              selectedArtifact={selectedArtifact}
              onSelectArtifact={(artifact) => {
                handleSelectArtifact(artifact)
                setPreviewVisible(true)
              }}
              onQuoteArtifact={(artifact) => setPendingAttachment(quotedAttachment(artifact))}
            />
          )}
        </aside>
      </div>
    </div>
  )
}

export function TaskDetailPage() {
  return (
    <SidebarProvider>
      <TaskDetailContent />
    </SidebarProvider>
  )
}
