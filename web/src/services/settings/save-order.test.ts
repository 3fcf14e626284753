import { afterEach, beforeEach, describe, expect, it } from 'vitest'
import type { FakeBridge } from '../../test/fake-bridge'
import { installFakeBridge, resetPage, settingsRows } from '../../test/native'
import { getSettings, initializeSettings, saveSettings, saveSettingsAsync, settledSettingsSaves } from './store'

let bridge: FakeBridge

describe('settings saves in a row', () => {
  beforeEach(async () => {
    bridge = await installFakeBridge()
    await initializeSettings()
  })
  afterEach(resetPage)

  it('end with the newest object in the rows even when an earlier write is slow', async () => {
    const writtenNames: string[] = []
    // Between the page and the host: the first keystroke's write is the slowest.
    window.__LUMENDESK_IPC__ = {
      invoke: async (command: string, args?: object) => {
        const values = (args as { values?: unknown[] } | undefined)?.values
        if (command === 'plugin:sql|execute' && values?.[0] === 'appNameEn') {
          const name = JSON.parse(String(values[1])) as string
          writtenNames.push(name)
          if (name === 'L') await new Promise((resolve) => setTimeout(resolve, 200))
        }
        return bridge.invoke(command, args)
      },
    }
    for (const name of ['L', 'Lu', 'Lum', 'Lume']) saveSettings({ ...getSettings(), appNameEn: name })
    await settledSettingsSaves()
    expect(settingsRows(bridge).appNameEn).toBe('Lume')
    expect(writtenNames[writtenNames.length - 1]).toBe('Lume')
    expect(writtenNames.indexOf('Lume')).toBeGreaterThan(writtenNames.indexOf('L'))
  })

  it('resolve every caller once the newest save is stored', async () => {
    const saves = ['a', 'b', 'c'].map((name) => saveSettingsAsync({ ...getSettings(), appNameZh: name }))
    await saves[0]
    expect(settingsRows(bridge).appNameZh).toBe('c')
    await Promise.all(saves)
    expect(JSON.parse(localStorage.getItem('lumendesk_settings')!).appNameZh).toBe('c')
  })
})
