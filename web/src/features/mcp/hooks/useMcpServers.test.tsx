import { act, renderHook, waitFor } from '@testing-library/react'
import type { ReactNode } from 'react'
import { afterEach, describe, expect, it, vi } from 'vitest'
import { LanguageProvider } from '../../../i18n/LanguageProvider'
import { ClientConfigProvider } from '../../../services/client-config/ClientConfigProvider'
import { useMcpServers } from './useMcpServers'

const wrapper = ({ children }: { children: ReactNode }) => (
  <ClientConfigProvider>
    <LanguageProvider>{children}</LanguageProvider>
  </ClientConfigProvider>
)

const reply = (value: unknown) => new Response(JSON.stringify(value), { status: 200, headers: { 'Content-Type': 'application/json' } })

// The application's file behind a local API server whose writes wait until
// the test lets them through.
function stubServer() {
  let file: Record<string, unknown> = { lumendesk_zotero: { command: 'zotero-mcp' }, kept: { command: 'uvx' } }
  const posts: Record<string, unknown>[] = []
  const gates: (() => void)[] = []
  vi.spyOn(globalThis, 'fetch').mockImplementation(async (input, init) => {
    const path = new URL(String(input)).pathname
    if (path === '/mcp/all-configs') {
      return reply({ success: true, configs: [{ name: 'app', path: '/home/tester/.lumendesk/mcp.json', exists: true, servers: file }] })
    }
    if (path === '/mcp/config' && init?.method === 'POST') {
      await new Promise<void>((resolve) => gates.push(resolve))
      const body = JSON.parse(String(init.body)) as { mcpServers: Record<string, unknown> }
      posts.push(body.mcpServers)
      file = body.mcpServers
      return reply({ success: true })
    }
    if (path === '/mcp/config') return reply({ success: true, data: { mcpServers: file } })
    return reply({ success: false, error: 'unknown path' })
  })
  return { posts, gates, file: () => file }
}

afterEach(() => {
  vi.restoreAllMocks()
})

describe('saving the application MCP file', () => {
  it('runs one save at a time and writes the latest list last, keeping the preserved entry', async () => {
    const server = stubServer()
    const { result } = renderHook(() => useMcpServers(), { wrapper })
    await waitFor(() => expect(result.current.loading).toBe(false))
    expect(result.current.servers.map((item) => item.name)).toEqual(['kept'])

    act(() => {
      result.current.addServer({ name: 'one', type: 'stdio', command: 'npx' })
    })
    await waitFor(() => expect(server.gates).toHaveLength(1))
    act(() => {
      result.current.addServer({ name: 'two', type: 'http', url: 'https://two' })
      result.current.deleteServer('app-kept')
    })
    // The second and third change wait for the first write.
    server.gates.shift()!()
    await waitFor(() => expect(server.gates).toHaveLength(1))
    server.gates.shift()!()
    await waitFor(() => expect(server.posts).toHaveLength(2))

    expect(Object.keys(server.posts[0])).toEqual(['lumendesk_zotero', 'kept', 'one'])
    expect(server.file()).toEqual({ lumendesk_zotero: { command: 'zotero-mcp' }, one: { command: 'npx' }, two: { url: 'https://two' } })
    expect(result.current.servers.map((item) => item.name)).toEqual(['one', 'two'])
  })

  it('refuses a name that is already listed', async () => {
    stubServer()
    const { result } = renderHook(() => useMcpServers(), { wrapper })
    await waitFor(() => expect(result.current.loading).toBe(false))
    let added = true
    act(() => {
      added = result.current.addServer({ name: 'kept', type: 'stdio', command: 'x' })
    })
    expect(added).toBe(false)
  })
})
