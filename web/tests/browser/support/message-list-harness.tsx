import { StrictMode, useRef } from 'react'
import { createRoot } from 'react-dom/client'
import { MessageList } from '../../../src/features/chat/components/messages/MessageList'
import { LanguageProvider } from '../../../src/i18n/LanguageProvider'
import type { AgentMessage } from '../../../src/features/chat/agent'
import { ClientConfigProvider } from '../../../src/services/client-config/ClientConfigProvider'

export type Conversation = { kind: 'long-message'; lines: number } | { kind: 'many-messages'; count: number } | { kind: 'tool-turns'; count: number }

// A stored conversation made in the page, so large ones need no transfer.
export function messagesFor(conversation: Conversation): AgentMessage[] {
  if (conversation.kind === 'long-message') {
    const lines = Array.from({ length: conversation.lines }, (_, index) => `- Line ${index + 1}: $x_{${index + 1}} = \\frac{${index + 1}}{2}$`)
    return [
      { type: 'user', content: 'Make a long list.' },
      { type: 'text', content: lines.join('\n') },
    ]
  }
  if (conversation.kind === 'tool-turns') {
    // Finished turns, each with a titled group of two tool calls.
    return Array.from({ length: conversation.count }, (_, turn): AgentMessage[] => [
      { type: 'user', content: `Question ${turn}` },
      { type: 'text', content: `Looking into ${turn}` },
      { type: 'tool_use', name: 'Read', id: `read-${turn}`, input: { file_path: `/notes/${turn}.md` } },
      { type: 'tool_result', toolUseId: `read-${turn}`, output: `notes of turn ${turn}` },
      { type: 'tool_use', name: 'Grep', id: `grep-${turn}`, input: { pattern: `turn ${turn}` } },
      { type: 'tool_result', toolUseId: `grep-${turn}`, output: 'no matches' },
      { type: 'text', content: `Answer ${turn}\n\nwith a second paragraph.` },
    ]).flat()
  }
  return Array.from({ length: conversation.count }, (_, index): AgentMessage =>
    index % 2 === 0 ? { type: 'user', content: `Question ${index}` } : { type: 'text', content: `Answer ${index}\n\nwith a second paragraph.` },
  )
}

// The task page's conversation column alone: a scrolling box holding the list.
function Harness({ messages }: { messages: AgentMessage[] }) {
  const box = useRef<HTMLDivElement>(null)
  return (
    <div ref={box} data-testid="message-area" data-scroll-root style={{ height: '100vh', overflowY: 'auto', padding: '16px 24px 96px' }}>
      <div className="mx-auto flex max-w-[800px] flex-col gap-4">
        <MessageList messages={messages} isRunning={false} phase="idle" scroller={box} />
        <div data-testid="end" />
      </div>
    </div>
  )
}

export function mount(element: HTMLElement, conversation: Conversation): void {
  mountMessages(element, messagesFor(conversation))
}

// The list opened on messages made beforehand, as a stored task is.
export function mountMessages(element: HTMLElement, messages: AgentMessage[]): void {
  createRoot(element).render(
    <StrictMode>
      <ClientConfigProvider>
        <LanguageProvider>
          <Harness messages={messages} />
        </LanguageProvider>
      </ClientConfigProvider>
    </StrictMode>,
  )
}
