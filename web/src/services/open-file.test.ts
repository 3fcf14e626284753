import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, resetPage } from '../test/native'
import { openPathWithSystem, REFUSED_OPEN_MESSAGE } from './open-file'

let posted: unknown[]
let home: string
let reply: unknown

beforeEach(async () => {
  const bridge = await installFakeBridge()
  home = bridge.home
  bridge.files.mkdir(`${home}/.lumendesk/logs`, true)
  bridge.files.mkdir(`${home}/projects/run.sh`, true)
  posted = []
  reply = { success: true }
  vi.stubGlobal('fetch', async (_url: string, init: RequestInit) => {
    posted.push(JSON.parse(String(init.body)))
    return new Response(JSON.stringify(reply))
  })
})

afterEach(async () => {
  vi.unstubAllGlobals()
  await resetPage()
})

describe('opening with the system', () => {
  it.each([
    ['a known document type', '<home>/projects/paper.PDF', true],
    ['a folder with a dot in its name', '<home>/.lumendesk', true],
    ['a folder under "~"', '~/.lumendesk/logs', true],
    ['a folder named like a script', '<home>/projects/run.sh', true],
    ['a script', '<home>/projects/setup.sh', false],
    ['a file without a known type', '<home>/projects/tool', false],
    ['a folder the host cannot see', '/opt/tools', false],
  ])('%s: %s', async (_case, given, opens) => {
    const path = given.replace('<home>', home)
    const outcome = openPathWithSystem(path)
    if (opens) {
      await outcome
      expect(posted).toEqual([{ path, expandHome: true }])
    } else {
      await expect(outcome).rejects.toThrow(REFUSED_OPEN_MESSAGE)
      expect(posted).toEqual([])
    }
  })

  it.each([
    [{ success: false, error: 'No application for this file' }, 'No application for this file'],
    ['not an object', 'Failed to open path'],
  ])('fails with the server’s reason (%j)', async (answer, message) => {
    reply = answer
    await expect(openPathWithSystem(`${home}/projects/paper.pdf`)).rejects.toThrow(message)
  })
})
