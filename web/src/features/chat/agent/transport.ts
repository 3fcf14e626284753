// The local API server's agent endpoints: a run or plan request (tried again
// on a refused connection), stopping a server session, answering a
// permission request, and the body of a streamed reply.
import { AGENT_SERVER_URL } from '../../../services/app-constants'
import { localServerInit, localServerUrl } from '../../../services/local-server'
import { fetchWithRetry, type Sleep } from './fetch-with-retry'

export class AgentTransport {
  constructor(
    private readonly fetchImpl: typeof fetch,
    private readonly sleep: Sleep,
  ) {}

  post(path: string, body: unknown, signal?: AbortSignal): Promise<Response> {
    return fetchWithRetry(localServerUrl(path), localServerInit({ json: body, signal }), this.fetchImpl, this.sleep)
  }

  // Fire and forget: a server that is gone has stopped the session anyway.
  stop(sessionId: string | null): void {
    if (!sessionId) return
    this.fetchImpl(`${AGENT_SERVER_URL}/agent/stop/${encodeURIComponent(sessionId)}`, { method: 'POST' }).catch(() => undefined)
  }

  async answerPermission(sessionId: string, permissionId: string, approved: boolean): Promise<void> {
    const reply = await this.fetchImpl(`${AGENT_SERVER_URL}/agent/permission`, {
      method: 'POST',
      headers: { 'Content-Type': 'application/json' },
      body: JSON.stringify({ sessionId, permissionId, approved }),
    })
    if (!reply.ok) throw new Error(`HTTP ${reply.status}`)
  }
}

export function streamReader(reply: Response): ReadableStreamDefaultReader<Uint8Array> {
  const reader = reply.body?.getReader()
  if (!reader) throw new Error('No response body')
  return reader
}
