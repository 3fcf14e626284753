import { describe, expect, it } from 'vitest'
import { NativeCommandError } from '../lib/native/bridge'
import { enUS } from '../i18n/en-US'
import { zhCN } from '../i18n/zh-CN'
import { fileErrorText } from './error-text'

describe('file failures as sentences', () => {
  it.each([
    [enUS, new NativeCommandError('plugin:fs|write_text_file', 'forbidden path: /mnt/usb/backup.json'), 'The program may not use /mnt/usb/backup.json.'],
    [zhCN, new NativeCommandError('plugin:fs|write_text_file', 'forbidden path: /mnt/usb/backup.json'), '程序不能使用 /mnt/usb/backup.json。'],
    [enUS, new Error('Failed to write /mnt/usb/backup.json: Permission denied'), 'Could not write /mnt/usb/backup.json: Permission denied'],
    [zhCN, new Error('Failed to read /home/u/b.json: No such file or directory'), '无法读取 /home/u/b.json：No such file or directory'],
    [enUS, new Error('not a backup file'), 'not a backup file'],
    [enUS, 'thrown text', 'The export failed.'],
  ])('%#', (table, error, start) => {
    expect(fileErrorText(error, table.settings.dataExportFailed, table.settings).startsWith(start)).toBe(true)
  })
})
