import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { FakeBridge } from '../../test/fake-bridge'
import { loadAccountCredentials } from '../../services/account-session/account-credentials'
import { getSettings, initializeSettings, saveSettingsAsync, settledSettingsSaves } from '../../services/settings/store'
import { createFileRecord, createMessage, createSession, createTask, listTasks } from '../../storage/database'
import { installFakeBridge, resetPage, settingsRows, simulateReload } from '../../test/native'
import { backupFileName, backupText, buildBackup, clearData, importBackupText, INVALID_BACKUP_MESSAGE } from './backup'

let bridge: FakeBridge

async function startPage(): Promise<void> {
  simulateReload()
  await initializeSettings()
  await loadAccountCredentials()
}

async function seedWork(): Promise<void> {
  await createSession({ id: 's1', prompt: 'first' })
  await createTask({ id: 's1-task-01', session_id: 's1', task_index: 1, prompt: 'first' })
  await createTask({ id: 's1-task-02', session_id: 's1', task_index: 2, prompt: 'second' })
  await createMessage({ task_id: 's1-task-01', type: 'user', content: 'hello' })
  await createMessage({ task_id: 's1-task-01', type: 'text', content: 'hi' })
  await createMessage({ task_id: 's1-task-02', type: 'user', content: 'again' })
  await createFileRecord({ task_id: 's1-task-01', name: 'a.md', type: 'document', path: '/home/tester/.lumendesk/sessions/s1/a.md' })
}

describe('data backup', () => {
  beforeEach(async () => {
    bridge = await installFakeBridge()
    bridge.secrets.set('nyOrvaneSession', JSON.stringify({ accessToken: 'access-secret', refreshToken: 'refresh-secret', user: {} }))
    bridge.secrets.set('nyOrvaneBootstrap', JSON.stringify({ fetchedAt: 1, stale: false, data: { models: { api_keys: ['model-key-secret'] } } }))
    bridge.secrets.set('nyOrvaneRememberedPasswords', JSON.stringify({ reader: 'password-secret' }))
    bridge.secrets.set('modelProviderApiKeys', JSON.stringify({ openrouter: 'provider-key-secret' }))
    await startPage()
  })
  afterEach(resetPage)

  it('names the file after the UTC date', () => {
    expect(backupFileName(new Date(Date.UTC(2026, 0, 5, 23, 30)))).toBe('lumendesk-backup-2026-01-05.json')
  })

  it('exports every table in order without any credential, and imports the settings only', async () => {
    await seedWork()
    const settings = { ...getSettings(), language: 'en-US' as const, theme: 'dark' as const, genTextModel: 'qwen-max' }
    ;(settings as unknown as Record<string, unknown>).nyOrvaneLoginFormPrefs = JSON.stringify({
      lastMobile: '13800138000',
      lastAccount: 'reader',
      rememberedPasswords: { reader: 'password-secret' },
    })
    await saveSettingsAsync(settings)

    const backup = await buildBackup(new Date('2026-02-03T04:05:06.789Z'))
    const text = backupText(backup)
    expect(text).toContain('\n  "version": 1,')
    expect(backup.exportedAt).toBe('2026-02-03T04:05:06.789Z')
    expect(backup.sessions.map((row) => row.id)).toEqual(['s1'])
    expect(backup.tasks).toHaveLength(2)
    expect(backup.messages.map((row) => [row.task_id, row.content])).toEqual(
      backup.tasks.flatMap((task) => (task.id === 's1-task-01' ? [[task.id, 'hello'], [task.id, 'hi']] : [[task.id, 'again']])),
    )
    expect(backup.files.map((row) => row.name)).toEqual(['a.md'])
    expect(backup.settings.language).toBe('en-US')
    for (const secret of ['access-secret', 'refresh-secret', 'model-key-secret', 'password-secret', 'provider-key-secret']) {
      expect(text).not.toContain(secret)
    }
    expect(JSON.parse(String(backup.settings.nyOrvaneLoginFormPrefs))).toEqual({ lastMobile: '13800138000', lastAccount: 'reader' })

    // A fresh machine with other folders reads the backup back.
    await clearData('all')
    expect(await listTasks()).toEqual([])
    expect(bridge.secrets.has('nyOrvaneSession')).toBe(false)
    bridge.secrets.set('modelProviderApiKeys', JSON.stringify({ openrouter: 'this-machine-key' }))
    await startPage()
    const before = getSettings()
    await saveSettingsAsync({ ...before, workDir: '/srv/research/projects', skillsPath: '/srv/research/projects/skills' })

    await importBackupText(text)
    await settledSettingsSaves()
    await startPage()
    const restored = getSettings()
    expect([restored.language, restored.theme, restored.genTextModel]).toEqual(['en-US', 'dark', 'qwen-max'])
    expect(restored.workDir).toBe('/srv/research/projects')
    expect(restored.skillsPath).toBe('/srv/research/projects/skills')
    expect(restored.providers.find((provider) => provider.id === 'openrouter')?.apiKey).toBe('this-machine-key')
    expect(await listTasks()).toEqual([])
    expect(bridge.secrets.has('nyOrvaneSession')).toBe(false)
  })

  it('refuses files that are no backup and members it does not know or of the wrong type', async () => {
    await expect(importBackupText('{"tasks": []}')).rejects.toThrow(INVALID_BACKUP_MESSAGE)
    await expect(importBackupText('{"version": 1}')).rejects.toThrow(INVALID_BACKUP_MESSAGE)
    await expect(importBackupText('[1, 2]')).rejects.toThrow(INVALID_BACKUP_MESSAGE)
    await expect(importBackupText('{"version": 1, "tasks": [], "settings": "dark"}')).rejects.toThrow(INVALID_BACKUP_MESSAGE)
    await expect(importBackupText('{ not json')).rejects.toThrow(SyntaxError)
    const rowsBefore = settingsRows(bridge)

    const hostile = {
      version: 1,
      tasks: [],
      settings: {
        nyOrvaneSession: JSON.stringify({ accessToken: 'planted', refreshToken: 'planted' }),
        nyOrvaneBootstrap: '{}',
        unknownMember: 'x',
        language: 'fr-FR',
        theme: 'neon',
        accentColor: 'blue',
        maxConversationTurns: '9; DROP TABLE tasks',
        mcpEnabled: false,
        workDir: '/etc',
        mcpConfigPath: '/etc/passwd',
        providers: [{ id: 'openrouter', name: 'OpenRouter', models: ['m'], apiKey: 'planted-key' }, { id: 7 }],
        promptDocumentBackups: [{ id: 'soul-1', kind: 'soul', content: 'x', createdAt: 'now' }, { kind: 'other' }],
      },
    }
    await importBackupText(JSON.stringify(hostile))
    await settledSettingsSaves()
    const rows = settingsRows(bridge)
    expect(rows.nyOrvaneSession).toBeUndefined()
    expect(rows.unknownMember).toBeUndefined()
    expect(rows.language).toBe(rowsBefore.language)
    expect(rows.theme).toBe(rowsBefore.theme)
    expect(rows.accentColor).toBe('blue')
    expect(rows.maxConversationTurns).toBe(20)
    expect(rows.mcpEnabled).toBe(false)
    expect(rows.workDir).toBe('/home/tester/.lumendesk')
    expect(rows.mcpConfigPath).toBe('/home/tester/.lumendesk/mcp.json')
    expect(rows.providers).toEqual([expect.objectContaining({ id: 'openrouter', apiKey: '' })])
    expect(rows.promptDocumentBackups).toEqual([{ id: 'soul-1', kind: 'soul', content: 'x', createdAt: 'now' }])
    expect(JSON.parse(bridge.secrets.get('modelProviderApiKeys')!)).toEqual({ openrouter: 'provider-key-secret' })
    expect(JSON.parse(bridge.secrets.get('nyOrvaneSession')!).accessToken).toBe('access-secret')
  })

  it('clears tasks with the workspace files but keeps settings and conversations, or clears the settings and the account', async () => {
    await seedWork()
    bridge.files.put('/home/tester/.lumendesk/sessions/s1/a.md', '# a')
    bridge.files.put('/home/tester/.lumendesk/knowledge/k.md', '# k')
    await saveSettingsAsync({ ...getSettings(), theme: 'dark' })

    await clearData('tasks')
    expect(await listTasks()).toEqual([])
    expect(bridge.files.exists('/home/tester/.lumendesk/sessions')).toBe(false)
    expect(bridge.files.exists('/home/tester/.lumendesk/knowledge/k.md')).toBe(true)
    expect(bridge.database()!.exec('SELECT id FROM sessions')[0].values).toEqual([['s1']])
    expect(settingsRows(bridge).theme).toBe('dark')
    expect(bridge.secrets.has('nyOrvaneSession')).toBe(true)

    localStorage.setItem('lumendesk_other', 'x')
    await clearData('settings')
    expect(settingsRows(bridge)).toEqual({})
    expect(localStorage.getItem('lumendesk_other')).toBeNull()
    for (const name of ['nyOrvaneSession', 'nyOrvaneBootstrap', 'nyOrvaneRememberedPasswords', 'modelProviderApiKeys']) {
      expect(bridge.secrets.has(name)).toBe(false)
    }
  })
})
