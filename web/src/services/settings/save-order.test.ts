import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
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
        const values = (args as { values?: unknown[] } | undefined)?.values ?? []
        const at = values.findIndex((value, index) => index % 2 === 0 && value === 'appNameEn')
        if (command === 'plugin:sql|execute' && at >= 0) {
          const name = JSON.parse(String(values[at + 1])) as string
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

  it('leave every row as it was when the database refuses one of them', async () => {
    await saveSettingsAsync({ ...getSettings(), appNameEn: 'Before' })
    const before = settingsRows(bridge)
    // A row written after the changed one is refused.
    const order = Object.keys(getSettings())
    const refused = order.slice(order.indexOf('appNameEn') + 1).find((key) => key in before)
    bridge.database()!.exec(`CREATE TEMP TRIGGER refuse BEFORE INSERT ON settings WHEN NEW.key = '${refused}' BEGIN SELECT RAISE(ABORT, 'database or disk is full'); END`)
    const logged = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await saveSettingsAsync({ ...getSettings(), appNameEn: 'After' })
    expect(settingsRows(bridge)).toEqual(before)
    expect(logged).toHaveBeenCalled()
  })

  it('resolve every caller once the newest save is stored', async () => {
    const saves = ['a', 'b', 'c'].map((name) => saveSettingsAsync({ ...getSettings(), appNameZh: name }))
    await saves[0]
    expect(settingsRows(bridge).appNameZh).toBe('c')
    await Promise.all(saves)
    expect(JSON.parse(localStorage.getItem('lumendesk_settings')!).appNameZh).toBe('c')
  })
})
