import { existsSync, mkdtempSync, readFileSync, rmSync } from 'node:fs'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { FakeBridge } from '../../src/test/fake-bridge'
import { createBridge, openSession, putSetting, SHOWN, type Session } from './support/browser'
import { buildModuleHarness, type ModuleHarness } from './support/module-harness'
import { standInBuilt, startStandIn, type StandIn } from './support/stand-in'
import { BLANK_PATH, startStaticServer, type StaticServer } from './support/static-server'

// Agent runs from a bare page over useAgent against the project's stand-in
// local API server: plan, approval, streamed execution, the written file,
// the automatic continuation and stopping, with the server's request
// journal as the record of what was sent.

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const SENTINEL_KEY = 'sk-browser-sentinel-51d0e2'

interface JournalEntry {
  method: string
  path: string
  body: Record<string, unknown> | null
}

let harness: ModuleHarness
let server: StaticServer
let standIn: StandIn
let session: Session
let bridge: FakeBridge
let journalDir: string
const consoleLines: string[] = []

function journal(): JournalEntry[] {
  const file = join(journalDir, 'journal.jsonl')
  if (!existsSync(file)) return []
  return readFileSync(file, 'utf8')
    .split('\n')
    .filter(Boolean)
    .map((text) => JSON.parse(text) as JournalEntry)
}

const runBodies = (path: string) => journal().filter((entry) => entry.path === path).map((entry) => entry.body ?? {})

function rows<T>(query: string, ...values: (string | number)[]): T[] {
  const result = bridge.database()?.exec(query, values)[0]
  if (!result) return []
  return result.values.map((row) => Object.fromEntries(result.columns.map((column, index) => [column, row[index]])) as T)
}

function hasNull(value: unknown): boolean {
  if (value === null) return true
  if (Array.isArray(value)) return value.some(hasNull)
  if (value && typeof value === 'object') return Object.values(value).some(hasNull)
  return false
}

const bootstrap = {
  fetchedAt: Date.now(),
  stale: false,
  data: {
    models: {
      base_url: 'https://models.example/v1',
      vendor: { vendor_code: 'lumen', name: 'Lumen', api_config: { claude_code_base_url: 'https://claude.example' } },
      groups: { text: [{ model_code: 'claude-sonnet', model_name: 'Sonnet' }, { model_code: 'lumen-text' }], image: [] },
      tokens: [{ api_key: SENTINEL_KEY, groups: { text: [{ model_code: 'claude-sonnet' }, { model_code: 'lumen-text' }] } }],
    },
  },
}

describe.skipIf(!standInBuilt())('agent runs against the stand-in server', () => {
  beforeAll(async () => {
    harness = await buildModuleHarness('tests/browser/support/agent-page.ts', 'agent-page.js')
    server = await startStaticServer(join(webDir, 'dist'), { '/__harness/': harness.folder })
    journalDir = mkdtempSync(join(tmpdir(), 'lumendesk-journal-'))
    standIn = await startStandIn({
      pageOrigin: server.origin,
      env: { LUMENDESK_API_JOURNAL: join(journalDir, 'journal.jsonl'), LUMENDESK_API_STREAM_DELAY_MS: '40' },
    })
    // The page's data folder is the server's, so the written file is on its disk.
    bridge = await createBridge(standIn.home)
    bridge.secrets.set('nyOrvaneBootstrap', JSON.stringify(bootstrap))
    await putSetting(bridge, 'genTextModel', 'lumen-text')
    session = await openSession({ locale: 'zh-CN', bridge, signedIn: false, forwardApiTo: standIn.origin })
    session.page.on('console', (message) => consoleLines.push(message.text()))
  })

  afterAll(async () => {
    await session?.close()
    await standIn?.stop()
    await server?.close()
    harness?.remove()
    if (journalDir) rmSync(journalDir, { recursive: true, force: true })
  })

  const page = () => session.page
  const output = (name: string) => page().getByRole('status', { name, exact: true })
  const phase = () => output('phase').textContent()
  const running = () => output('running').textContent()
  const messageTypes = () => page().locator('[aria-label="messages"] li').evaluateAll((items) => items.map((item) => item.getAttribute('data-type')))

  async function openPage() {
    await page().goto(server.origin + BLANK_PATH)
    await page().evaluate(`import('/__harness/agent-page.js').then((module) => module.mountAgentPage(${JSON.stringify(standIn.origin)}))`)
    await expect.poll(phase, SHOWN).toBe('idle')
  }

  async function plannedTask(prompt: string): Promise<string> {
    await openPage()
    await page().getByLabel('prompt').fill(prompt)
    await page().getByRole('button', { name: 'send' }).click()
    await expect.poll(phase, SHOWN).toBe('awaiting_approval')
    await expect.poll(running, SHOWN).toBe('false')
    return (await output('task').textContent()) ?? ''
  }

  it('plans, streams the approved execution and records the written file', async () => {
    const taskId = await plannedTask('写一份关于稀疏注意力的研究笔记')
    expect(await page().locator('[aria-label="plan"] li').count()).toBe(3)
    const [planBody] = runBodies('/agent/plan')
    expect(Object.keys(planBody).sort()).toEqual(['agentsMarkdown', 'appName', 'genTextConfig', 'modelConfig', 'prompt', 'soulMarkdown'])
    expect(planBody.genTextConfig).toEqual({ provider: 'lumen', model: 'lumen-text', apiKey: '[redacted]', baseUrl: 'https://models.example/v1' })

    await page().getByRole('button', { name: 'approve' }).click()
    await expect.poll(() => page().locator('[aria-label="plan"] li').first().textContent(), SHOWN).toContain('in_progress')
    await expect.poll(phase, SHOWN).toBe('idle')
    expect(await messageTypes()).toEqual(['user', 'plan', 'text', 'tool_use', 'tool_result', 'text', 'result'])

    // The first text grew piece by piece before it was complete.
    const partials = await page().evaluate(() =>
      window.agentTimeline.map((state) => state.messages.find((message) => message.type === 'text' && message.messageId)?.content ?? ''),
    )
    const distinct = [...new Set(partials.filter(Boolean))]
    expect(distinct.length).toBeGreaterThan(2)
    for (let index = 1; index < distinct.length; index += 1) expect(distinct[index].startsWith(distinct[index - 1])).toBe(true)

    const [executeBody] = runBodies('/agent/execute')
    const task = rows<{ session_id: string; status: string }>('SELECT session_id, status FROM tasks WHERE id = $1', taskId)[0]
    const sessionFolder = `${standIn.home}/.lumendesk/sessions/${task.session_id}`
    expect(executeBody).toMatchObject({ planId: expect.stringMatching(/^plan_/), prompt: '写一份关于稀疏注意力的研究笔记', workDir: sessionFolder, taskId })
    expect(executeBody.modelConfig).toEqual({ apiKey: '[redacted]', baseUrl: 'https://claude.example', model: 'claude-sonnet' })
    expect(executeBody).not.toHaveProperty('conversation')
    expect(hasNull(executeBody)).toBe(false)
    expect(task.status).toBe('completed')

    const files = rows<{ name: string; type: string; path: string }>('SELECT name, type, path FROM files WHERE task_id = $1', taskId)
    const written = files.find((file) => file.type === 'document' && file.name.endsWith('.md'))!
    expect(written.path).toBe(`${sessionFolder}/${written.name}`)
    expect(readFileSync(written.path, 'utf8')).toContain('稀疏注意力')
    const stored = rows<{ type: string; subtype: string | null }>('SELECT type, subtype FROM messages WHERE task_id = $1 ORDER BY id', taskId)
    expect(stored.map((row) => (row.subtype ? `${row.type}:${row.subtype}` : row.type))).toEqual([
      'user',
      'plan',
      'plan',
      'text',
      'tool_use',
      'tool_result',
      'text',
      'result:success',
    ])
  })

  it('follows error_max_turns with exactly one "继续" pass carrying the history', async () => {
    const before = runBodies('/agent').length
    const taskId = await plannedTask('[scenario:max-turns] 整理参考文献')
    await page().getByRole('button', { name: 'approve' }).click()
    await expect.poll(phase, SHOWN).toBe('idle')
    await expect.poll(running, SHOWN).toBe('false')
    const continued = runBodies('/agent').slice(before)
    expect(continued).toHaveLength(1)
    expect(continued[0]).toMatchObject({ prompt: '继续', taskId })
    expect(continued[0]).not.toHaveProperty('images')
    const conversation = continued[0].conversation as { role: string; content: string }[]
    expect(conversation.slice(0, 2)).toEqual([
      { role: 'user', content: '[scenario:max-turns] 整理参考文献' },
      { role: 'user', content: '[scenario:max-turns] 整理参考文献' },
    ])
    expect(conversation[2].content).toContain('[Tool Write called with input]')
    const results = rows<{ subtype: string }>("SELECT subtype FROM messages WHERE task_id = $1 AND type = 'result' ORDER BY id", taskId)
    expect(results.map((row) => row.subtype)).toEqual(['error_max_turns', 'success'])
  })

  it('stops a slow run: the task is stopped and the server session ends', async () => {
    const taskId = await plannedTask('[scenario:slow] 写一份很长的综述')
    await page().getByRole('button', { name: 'approve' }).click()
    await expect.poll(() => messageTypes().then((types) => types.includes('text')), SHOWN).toBe(true)
    await page().getByRole('button', { name: 'stop' }).click()
    await expect.poll(running, SHOWN).toBe('false')
    await expect.poll(() => rows<{ status: string }>('SELECT status FROM tasks WHERE id = $1', taskId)[0]?.status, SHOWN).toBe('stopped')
    await expect.poll(() => journal().some((entry) => entry.path.startsWith('/agent/stop/sess_')), SHOWN).toBe(true)
    expect(await messageTypes()).not.toContain('error')
    await page().waitForTimeout(1000)
    expect(rows<{ type: string }>("SELECT type FROM messages WHERE task_id = $1 AND type = 'result'", taskId)).toEqual([])
  })

  it('keeps the model key out of every log line and journal entry', async () => {
    // The run bodies are the one place the key goes.
    const sent = await page().evaluate(() => window.agentRequests)
    const runs = sent.filter((request) => /\/agent(\/plan|\/execute)?$/.test(request.url))
    expect(runs.length).toBeGreaterThan(0)
    expect(runs.every((request) => request.body.includes(SENTINEL_KEY))).toBe(true)
    expect(sent.filter((request) => !runs.includes(request)).some((request) => request.body.includes(SENTINEL_KEY))).toBe(false)
    expect(JSON.stringify(session.api)).not.toContain(SENTINEL_KEY)
    expect(readFileSync(join(journalDir, 'journal.jsonl'), 'utf8')).not.toContain(SENTINEL_KEY)
    expect(standIn.lines().join('\n')).not.toContain(SENTINEL_KEY)
    expect(consoleLines.join('\n')).not.toContain(SENTINEL_KEY)
    const frontendLog = join(standIn.home, '.lumendesk', 'logs', 'api-frontend.log')
    if (existsSync(frontendLog)) expect(readFileSync(frontendLog, 'utf8')).not.toContain(SENTINEL_KEY)
    expect(runBodies('/agent/execute').every((body) => (body.modelConfig as { apiKey: string }).apiKey === '[redacted]')).toBe(true)
  })
})
