import { describe, expect, it } from 'vitest'
import { buildServerConfigFrom, INITIAL_DIALOG_STATE } from '../hooks/useMcpServerDialog'
import {
  buildSaveDocument,
  filterServers,
  fromKeyValueRows,
  importServers,
  mergeImportedJson,
  serversFromSources,
  toKeyValueRows,
} from './mcp-servers'
import type { McpConfigSource } from './types'
import { applyZoteroInstall, DEFAULT_ZOTERO_CONFIG, zoteroSaveBody, zoteroStateFrom } from './zotero'

const SOURCES: McpConfigSource[] = [
  { name: 'claude', path: '/home/tester/.claude.json', exists: true, servers: { agentTool: { command: 'uvx', args: ['agent-tool'] } } },
  {
    name: 'app',
    path: '/home/tester/.lumendesk/mcp.json',
    exists: true,
    servers: {
      local: { command: 'npx', args: ['-y', 'server'], env: { TOKEN: 'x' } },
      remote: { url: 'https://example.com/mcp', headers: { Authorization: 'Bearer y' } },
      stream: { url: 'https://example.com/sse', type: 'sse' },
      empty: { command: '' },
      lumendesk_zotero: { command: 'zotero-mcp', env: { ZOTERO_LOCAL: 'true' } },
    },
  },
  {
    name: 'builtin',
    path: '/state/builtin-mcp.json',
    exists: true,
    servers: {
      tavily: { type: 'builtin', description: 'Web search', toolNames: ['tavily_search'], configurable: true, configured: false, configProvider: 'tavily' },
      sandbox: { type: 'builtin', configurable: false },
    },
  },
  { name: 'other', path: '/nowhere.json', exists: false, servers: { ghost: { command: 'ghost' } } },
]

describe('MCP listing', () => {
  const servers = serversFromSources(SOURCES)

  it('maps every source, leaving out the sandbox, the preserved entry and sources without a file', () => {
    expect(servers.map((server) => [server.id, server.type, server.source])).toEqual([
      ['claude-agentTool', 'stdio', 'claude'],
      ['app-local', 'stdio', 'app'],
      ['app-remote', 'http', 'app'],
      ['app-stream', 'sse', 'app'],
      ['app-empty', 'stdio', 'app'],
      ['builtin-tavily', 'builtin', 'builtin'],
    ])
    expect(servers[5]).toMatchObject({ toolNames: ['tavily_search'], configured: false, configProvider: 'tavily' })
    expect(servers[2]).toMatchObject({ url: 'https://example.com/mcp', headers: { Authorization: 'Bearer y' } })
    expect(servers[2].command).toBeUndefined()
  })

  it('shows servers with something to start first and searches names without trimming', () => {
    expect(filterServers(servers, '').map((server) => server.name)).toEqual(['agentTool', 'local', 'remote', 'stream', 'empty', 'tavily'])
    expect(filterServers(servers, 'RE').map((server) => server.name)).toEqual(['remote', 'stream'])
    expect(filterServers(servers, ' remote')).toEqual([])
  })

  it('writes only "app" servers after the preserved entry of the file; http without type, sse with it', () => {
    const document = buildSaveDocument(servers, SOURCES[1].servers)
    expect(Object.keys(document.mcpServers)).toEqual(['lumendesk_zotero', 'local', 'remote', 'stream', 'empty'])
    expect(document.mcpServers).toMatchObject({
      lumendesk_zotero: SOURCES[1].servers.lumendesk_zotero,
      local: { command: 'npx', args: ['-y', 'server'], env: { TOKEN: 'x' } },
      stream: { url: 'https://example.com/sse', type: 'sse' },
      empty: { command: '' },
    })
    expect(document.mcpServers.remote).toEqual({ url: 'https://example.com/mcp', headers: { Authorization: 'Bearer y' } })
    expect(buildSaveDocument(servers, null).mcpServers.lumendesk_zotero).toBeUndefined()
  })
})

describe('key-value rows', () => {
  it('skips blank keys, keeps keys and values untrimmed and lets a later key win', () => {
    expect(
      fromKeyValueRows([
        { id: '1', key: ' A ', value: ' x ' },
        { id: '2', key: '  ', value: 'dropped' },
        { id: '3', key: 'B', value: 'first' },
        { id: '4', key: 'B', value: 'second' },
      ]),
    ).toEqual({ ' A ': ' x ', B: 'second' })
    expect(toKeyValueRows({ A: '1', B: '2' }, 42)).toEqual([
      { id: 'kv-42-0', key: 'A', value: '1' },
      { id: 'kv-42-1', key: 'B', value: '2' },
    ])
  })
})

describe('importing JSON', () => {
  const listed = serversFromSources(SOURCES)

  it('takes an object without mcpServers as the map, replaces an "app" server in place and appends new ones', () => {
    const next = mergeImportedJson(listed, JSON.stringify({ remote: { url: 'https://new' }, fresh: { command: 'uvx', args: ['fresh'] } }))!
    expect(next.map((server) => server.id)).toEqual([...listed.map((server) => server.id), 'app-fresh'])
    expect(next[2]).toMatchObject({ id: 'app-remote', type: 'http', url: 'https://new', source: 'app' })
    expect(next.at(-1)).toMatchObject({ type: 'stdio', command: 'uvx', args: ['fresh'], enabled: true, autoExecute: true })
  })

  it('reads the mcpServers member and refuses what is no object', () => {
    expect(mergeImportedJson([], '{"mcpServers": {"s": {"url": "https://s", "type": "sse"}}}')?.[0]).toMatchObject({ type: 'sse' })
    for (const text of ['not json', '[1, 2]', '"text"', '{"mcpServers": 3}']) expect(mergeImportedJson(listed, text)).toBeNull()
  })

  it('takes the usable entries and refuses each broken one with its reason', () => {
    const entries = {
      good: { command: 'uvx', args: ['good'], env: { A: '1' } },
      broken: { args: 5, env: 'oops' },
      noCommand: { command: '  ' },
      badArgs: { command: 'npx', args: ['ok', 3] },
      badEnv: { command: 'npx', env: { A: 1 } },
      badUrl: { url: 42 },
      badType: { url: 'https://x', type: 'websocket' },
      badHeaders: { url: 'https://x', headers: ['h'] },
      notObject: 'npx',
      '': { command: 'npx' },
    }
    const outcome = importServers(listed, JSON.stringify({ mcpServers: entries }))
    expect(outcome.taken).toEqual(['good'])
    expect(outcome.refused).toEqual([
      { name: 'broken', problem: 'command' },
      { name: 'noCommand', problem: 'command' },
      { name: 'badArgs', problem: 'args' },
      { name: 'badEnv', problem: 'env' },
      { name: 'badUrl', problem: 'url' },
      { name: 'badType', problem: 'type' },
      { name: 'badHeaders', problem: 'headers' },
      { name: 'notObject', problem: 'notObject' },
      { name: '', problem: 'notObject' },
    ])
    expect(outcome.servers?.map((server) => server.name)).toEqual([...listed.map((server) => server.name), 'good'])
    // Nothing usable: the list stays as it is.
    expect(importServers(listed, JSON.stringify({ broken: { args: 5, env: 'oops' } })).servers).toBeNull()
  })

  it('lists a hand-edited entry of the wrong shape without the broken members, so it saves clean', () => {
    const listedBad = serversFromSources([
      { name: 'app', path: '/m.json', exists: true, servers: { bad: { args: 5, env: 'oops' } as never, mixed: { command: 'npx', args: 'x', headers: 3 } as never } },
    ])
    expect(listedBad.map(({ name, type, command, args, env }) => ({ name, type, command, args, env }))).toEqual([
      { name: 'bad', type: 'stdio', command: undefined, args: undefined, env: undefined },
      { name: 'mixed', type: 'stdio', command: 'npx', args: undefined, env: undefined },
    ])
    expect(buildSaveDocument(listedBad, null).mcpServers).toEqual({ bad: { command: '' }, mixed: { command: 'npx' } })
  })
})

describe('server dialog', () => {
  it('builds the members of the chosen transport only', () => {
    const state = {
      ...INITIAL_DIALOG_STATE,
      serverName: 'edited',
      transportType: 'http' as const,
      command: 'npx',
      args: ['a'],
      env: [{ id: 'e', key: 'K', value: 'v' }],
      url: 'https://x',
      headers: [{ id: 'h', key: ' ', value: 'skipped' }],
    }
    const built = buildServerConfigFrom(state)
    expect(built).toMatchObject({ name: 'edited', type: 'http', url: 'https://x' })
    expect([built.command, built.args, built.env, built.headers]).toEqual([undefined, undefined, undefined, undefined])
    expect(buildServerConfigFrom({ ...state, transportType: 'stdio' })).toMatchObject({ command: 'npx', args: ['a'], env: { K: 'v' }, url: undefined })
  })
})

describe('Zotero configuration', () => {
  it('fills empty members with the defaults but takes local and installed as they come', () => {
    expect(zoteroStateFrom({ local: false, command: '', installed: true, libraryId: '42', apiKey: '' })).toEqual({
      ...DEFAULT_ZOTERO_CONFIG,
      local: false,
      installed: true,
      libraryId: '42',
    })
    expect(zoteroStateFrom(null)).toEqual(DEFAULT_ZOTERO_CONFIG)
  })

  it('refuses web mode without key or library and trims what it sends', () => {
    const web = { ...DEFAULT_ZOTERO_CONFIG, local: false }
    expect(zoteroSaveBody({ ...web, apiKey: 'key', libraryId: ' ' })).toEqual({ refused: 'webRequired' })
    expect(zoteroSaveBody({ ...web, apiKey: ' key ', libraryId: ' 7 ', command: '  ', libraryType: 'group' })).toEqual({
      body: { local: false, command: 'zotero-mcp', apiKey: 'key', libraryId: '7', libraryType: 'group' },
    })
    expect(zoteroSaveBody({ ...DEFAULT_ZOTERO_CONFIG, command: ' /usr/bin/zotero-mcp ' })).toMatchObject({
      body: { local: true, command: '/usr/bin/zotero-mcp', apiKey: '' },
    })
  })

  it('takes an install result, keeping what it leaves empty', () => {
    const before = { ...DEFAULT_ZOTERO_CONFIG, version: '0.1', recommendedInstallCommand: 'pipx install zotero-mcp-server' }
    expect(applyZoteroInstall(before, { installed: true, commandPath: '/opt/bin/zotero-mcp', version: '' })).toMatchObject({
      installed: true,
      command: '/opt/bin/zotero-mcp',
      detectedCommandPath: '/opt/bin/zotero-mcp',
      version: '0.1',
      recommendedInstallCommand: 'pipx install zotero-mcp-server',
    })
  })
})
