import { createElement as h, useState } from 'react'
import { createRoot } from 'react-dom/client'
import { loadAccountCredentials } from '../../../src/services/account-session/account-credentials'
import { initializeSettings } from '../../../src/services/settings/store'
import { generateSessionId } from '../../../src/services/task-naming'
import type { AgentSessionState } from '../../../src/features/chat/agent/types'
import { useAgent } from '../../../src/features/chat/agent/useAgent'
import { defaultAgentSessionDeps, type AgentSessionDeps } from '../../../src/features/chat/agent/session'
import { AGENT_SERVER_URL } from '../../../src/services/app-constants'

// A bare page over `useAgent` for the browser tests: a prompt box, the
// plan's steps, the message list and the run's buttons. Every state it draws
// is also kept in `window.agentTimeline`, so a test can tell whether the
// messages arrived piece by piece.

declare global {
  interface Window {
    agentTimeline: Pick<AgentSessionState, 'messages' | 'phase' | 'isRunning'>[]
    // What the session sent, as it left the page.
    agentRequests: { url: string; body: string }[]
  }
}

function AgentPage({ deps }: { deps: AgentSessionDeps }) {
  const agent = useAgent(deps)
  const [prompt, setPrompt] = useState('')
  window.agentTimeline.push({ messages: agent.messages, phase: agent.phase, isRunning: agent.isRunning })

  const send = () => {
    if (agent.taskId) void agent.continueConversation(prompt)
    else void agent.runAgent(prompt, undefined, { sessionId: generateSessionId(prompt), taskIndex: 1 })
  }

  // Plain element calls: the page is built as a library, without the JSX
  // set-up of the application build.
  return h(
    'main',
    null,
    h(
      'p',
      null,
      'phase ',
      h('output', { 'aria-label': 'phase' }, agent.phase),
      ' running ',
      h('output', { 'aria-label': 'running' }, String(agent.isRunning)),
      ' task ',
      h('output', { 'aria-label': 'task' }, agent.taskId ?? ''),
    ),
    h('textarea', { 'aria-label': 'prompt', value: prompt, onChange: (event: { target: { value: string } }) => setPrompt(event.target.value) }),
    h('button', { onClick: send }, 'send'),
    h('button', { onClick: () => void agent.approvePlan() }, 'approve'),
    h('button', { onClick: () => void agent.stopAgent() }, 'stop'),
    h(
      'ol',
      { 'aria-label': 'plan' },
      agent.plan?.steps.map((step) => h('li', { key: step.id }, `${step.description} ${step.status}`)),
    ),
    h(
      'ol',
      { 'aria-label': 'messages' },
      agent.messages.map((message, index) =>
        h('li', { key: index, 'data-type': message.type }, `${message.type}: ${message.content ?? message.message ?? message.name ?? ''}`),
      ),
    ),
  )
}

// `serverOrigin`: where the runs go instead of the fixed local port (the
// test's server listens on a free one). Streams then arrive as the server
// writes them.
export async function mountAgentPage(serverOrigin: string): Promise<void> {
  window.agentTimeline = []
  window.agentRequests = []
  const deps: AgentSessionDeps = {
    ...defaultAgentSessionDeps,
    fetch: (input, init) => {
      window.agentRequests.push({ url: String(input), body: typeof init?.body === 'string' ? init.body : '' })
      return fetch(String(input).replace(AGENT_SERVER_URL, serverOrigin), init)
    },
  }
  await initializeSettings()
  await loadAccountCredentials()
  const root = document.createElement('div')
  document.body.append(root)
  createRoot(root).render(h(AgentPage, { deps }))
}
