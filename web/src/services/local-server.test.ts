import { afterEach, describe, expect, it, vi } from 'vitest'
import { AGENT_SERVER_URL } from './app-constants'
import { callLocalServer, failureText, localServerFetch } from './local-server'

afterEach(() => {
  vi.unstubAllGlobals()
})

function answer(body: string, init?: ResponseInit) {
  const fetchMock = vi.fn<typeof fetch>().mockResolvedValue(new Response(body, init))
  vi.stubGlobal('fetch', fetchMock)
  return fetchMock
}

describe('local server client', () => {
  it('sends JSON as a POST to the server’s address, and other requests as given', async () => {
    const fetchMock = answer('{}')
    await localServerFetch('/files/read', { json: { path: '/a' }, headers: { 'X-Test': '1' } })
    await localServerFetch('/mcp/config', { method: 'PUT', json: [] })
    await localServerFetch('/debug/logs/export')
    expect(fetchMock.mock.calls).toEqual([
      [`${AGENT_SERVER_URL}/files/read`, { method: 'POST', headers: { 'Content-Type': 'application/json', 'X-Test': '1' }, body: '{"path":"/a"}' }],
      [`${AGENT_SERVER_URL}/mcp/config`, { method: 'PUT', headers: { 'Content-Type': 'application/json' }, body: '[]' }],
      [`${AGENT_SERVER_URL}/debug/logs/export`, {}],
    ])
  })

  it.each([
    ['a success', '{"success":true,"data":1}', null],
    ['a refusal with its reason', '{"success":false,"error":"busy"}', 'busy'],
    ['a refusal without one', '{"success":false}', 'Failed to load'],
    ['a reply without success', '{"data":1}', 'Failed to load'],
    ['a malformed reply', '<html>', 'Failed to load'],
    ['a reply that is no object', 'null', 'Failed to load'],
  ])('reads %s', async (_case, body, failure) => {
    answer(body)
    const call = callLocalServer('/mcp/config', {}, 'Failed to load')
    if (failure) await expect(call).rejects.toThrow(failure)
    else await expect(call).resolves.toEqual({ success: true, data: 1 })
  })

  it.each([
    ['{"error":"port taken"}', 'port taken'],
    ['{"error":""}', 'Failed to start: Bad Gateway'],
    ['', 'Failed to start: Bad Gateway'],
  ])('tells a failed reply %j as %j', async (body, text) => {
    expect(await failureText(new Response(body, { status: 502, statusText: 'Bad Gateway' }), 'Failed to start')).toBe(text)
  })
})
