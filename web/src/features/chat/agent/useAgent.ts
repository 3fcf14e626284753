import { useEffect, useMemo, useState, useSyncExternalStore } from 'react'
import { AgentSession, type AgentSessionDeps } from './session'
import { useBackgroundTasks } from './useBackgroundTasks'
import type { UseAgentResult } from './types'

// One agent session per task page. The session lives as long as the page
// component; runs it started go on when the page redraws.
export function useAgent(deps?: AgentSessionDeps): UseAgentResult {
  const [session] = useState(() => new AgentSession(deps))
  const state = useSyncExternalStore(session.subscribe, session.getSnapshot)
  const { backgroundTasks, runningCount } = useBackgroundTasks({
    taskId: state.taskId,
    isRunning: state.isRunning,
    initialPrompt: state.initialPrompt,
    abortController: session.currentController,
    sessionId: session.currentServerSessionId,
  })

  // Polling belongs to the page; a handed-off run keeps its own stream.
  useEffect(() => () => session.stopFollowing(), [session])

  const operations = useMemo(
    () => ({
      runAgent: session.runAgent.bind(session),
      approvePlan: session.approvePlan.bind(session),
      rejectPlan: session.rejectPlan.bind(session),
      continueConversation: session.continueConversation.bind(session),
      respondToQuestion: session.respondToQuestion.bind(session),
      respondToPermission: session.respondToPermission.bind(session),
      stopAgent: session.stopAgent.bind(session),
      clearMessages: session.clearMessages.bind(session),
      loadTask: session.loadTask.bind(session),
      loadMessages: session.loadMessages.bind(session),
      setSessionInfo: session.setSessionInfo.bind(session),
    }),
    [session],
  )

  return useMemo(
    () => ({
      ...state,
      taskFolder: state.sessionFolder,
      backgroundTasks,
      runningBackgroundTaskCount: runningCount,
      ...operations,
    }),
    [state, backgroundTasks, runningCount, operations],
  )
}
