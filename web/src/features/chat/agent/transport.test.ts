import { describe, expect, it, vi } from 'vitest'
import { AGENT_SERVER_URL } from '../../../services/app-constants'
import { AgentTransport, streamReader } from './transport'

function recordingFetch(reply: () => Promise<Response>) {
  const calls: { url: string; init?: RequestInit }[] = []
  const fetchImpl = vi.fn(async (input: RequestInfo | URL, init?: RequestInit) => {
    calls.push({ url: String(input), init })
    return reply()
  }) as unknown as typeof fetch
  return { calls, fetchImpl }
}

describe('agent transport', () => {
  it('posts JSON to the agent server, trying a refused connection again', async () => {
    let attempt = 0
    const { calls, fetchImpl } = recordingFetch(async () => {
      attempt += 1
      if (attempt === 1) throw new TypeError('Failed to fetch')
      return new Response('{}')
    })
    const sleep = vi.fn(async () => undefined)
    const reply = await new AgentTransport(fetchImpl, sleep).post('/agent/plan', { prompt: 'p' })
    expect(reply.ok).toBe(true)
    expect(calls.map((call) => call.url)).toEqual([`${AGENT_SERVER_URL}/agent/plan`, `${AGENT_SERVER_URL}/agent/plan`])
    expect(calls[1].init).toMatchObject({ method: 'POST', headers: { 'Content-Type': 'application/json' }, body: '{"prompt":"p"}' })
    expect(sleep).toHaveBeenCalledTimes(1)
  })

  it('stops a server session by its encoded id, never throwing, and nothing without one', async () => {
    const { calls, fetchImpl } = recordingFetch(async () => {
      throw new TypeError('gone')
    })
    const transport = new AgentTransport(fetchImpl, async () => undefined)
    transport.stop(null)
    transport.stop('a/b c')
    await Promise.resolve()
    expect(calls).toEqual([{ url: `${AGENT_SERVER_URL}/agent/stop/a%2Fb%20c`, init: { method: 'POST' } }])
  })

  it('answers a permission request and fails on a refused answer', async () => {
    const { calls, fetchImpl } = recordingFetch(async () => new Response('', { status: calls.length === 1 ? 200 : 503 }))
    const transport = new AgentTransport(fetchImpl, async () => undefined)
    await transport.answerPermission('s1', 'perm-1', true)
    expect(JSON.parse(String(calls[0].init?.body))).toEqual({ sessionId: 's1', permissionId: 'perm-1', approved: true })
    await expect(transport.answerPermission('s1', 'perm-2', false)).rejects.toThrow('HTTP 503')
  })

  it('refuses a reply without a body to stream', () => {
    expect(() => streamReader(new Response(null))).toThrow('No response body')
  })
})
