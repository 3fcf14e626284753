import { afterEach, describe, expect, it, vi } from 'vitest'
import type { FakeBridge } from '../test/fake-bridge'
import { installFakeBridge, resetPage } from '../test/native'
import {
  fileNameOf,
  getAppLogPath,
  getDataRoot,
  getMcpConfigPath,
  getPathSeparator,
  getSessionsDir,
  getSkillsDir,
  toHomeRelativePath,
} from './paths'

afterEach(resetPage)

// A host that reports Windows-style paths.
async function windowsHost(home: string): Promise<FakeBridge> {
  const fake = await installFakeBridge()
  fake.override('plugin:path|resolve_directory', () => home)
  fake.override('plugin:path|join', (args) => (args.paths as string[]).join('\\'))
  return fake
}

describe('data folder', () => {
  it('lies in the home folder, with the helpers beside it', async () => {
    await installFakeBridge({ home: '/home/ann' })
    expect(await getDataRoot()).toBe('/home/ann/.lumendesk')
    expect(await getMcpConfigPath()).toBe('/home/ann/.lumendesk/mcp.json')
    expect(await getSessionsDir()).toBe('/home/ann/.lumendesk/sessions')
    expect(await getSkillsDir()).toBe('/home/ann/.lumendesk/skills')
    expect(await getAppLogPath()).toBe('/home/ann/.lumendesk/logs/app.log')
  })

  it('does not double a trailing separator of the home folder', async () => {
    await windowsHost('C:\\Users\\ann\\')
    expect(await getPathSeparator()).toBe('\\')
    expect(await getDataRoot()).toBe('C:\\Users\\ann\\.lumendesk')
    expect(await getAppLogPath()).toBe('C:\\Users\\ann\\.lumendesk\\logs\\app.log')
  })

  it('falls back to ~/.lumendesk for the rest of the page when the facility fails', async () => {
    vi.spyOn(console, 'warn').mockImplementation(() => undefined)
    const fake = await installFakeBridge()
    fake.override('plugin:path|resolve_directory', () => {
      throw 'no home'
    })
    expect(await getDataRoot()).toBe('~/.lumendesk')
    expect(console.warn).toHaveBeenCalledWith('[Paths] Failed to get home dir:', expect.anything())
    fake.override('plugin:path|resolve_directory', null)
    expect(await getDataRoot()).toBe('~/.lumendesk')
    expect(await getAppLogPath()).toBe('/home/tester/.lumendesk/logs/app.log')
  })

  it('uses ~ forms in a plain browser', async () => {
    expect(await getDataRoot()).toBe('~/.lumendesk')
    expect(await getPathSeparator()).toBe('/')
    expect(await getAppLogPath()).toBe('~/.lumendesk/logs/app.log')
    expect(await toHomeRelativePath('/home/ann/x')).toBe('/home/ann/x')
  })
})

describe('home-relative paths', () => {
  it.each([
    ['/home/ann/.lumendesk/skills/a', '~/.lumendesk/skills/a'],
    ['/home/ann', '~'],
    ['/home/anna/notes', '/home/anna/notes'],
    ['/opt/tools', '/opt/tools'],
  ])('%s becomes %s', async (path, expected) => {
    await installFakeBridge({ home: '/home/ann' })
    expect(await toHomeRelativePath(path)).toBe(expected)
  })

  it('accepts a home folder reported with a trailing backslash', async () => {
    await windowsHost('C:\\Users\\ann\\')
    expect(await toHomeRelativePath('C:\\Users\\ann\\Documents\\a.pdf')).toBe('~\\Documents\\a.pdf')
  })
})

describe('file names', () => {
  it.each([
    ['/a/b/report.pdf', 'report.pdf'],
    ['C:\\docs\\notes.md', 'notes.md'],
    ['mixed/dir\\file.txt', 'file.txt'],
    ['/a/b/', '/a/b/'],
    ['plain', 'plain'],
    ['', ''],
  ])('%s → %s', (path, expected) => {
    expect(fileNameOf(path)).toBe(expected)
  })
})
