import { renderHook, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import type { FakeBridge } from '../../../test/fake-bridge'
import { installFakeBridge, removeFakeBridge } from '../../../test/native'
import { useSkillCreationRefresh } from './useSkillCreationRefresh'

afterEach(() => removeFakeBridge())

const refreshes = (bridge: FakeBridge) => bridge.calls.filter((call) => call.command === 'refresh_installed_skills_registry')

describe('registry refresh after a skill-creation task', () => {
  it('refreshes once when the run stops with messages, and again after a failure', async () => {
    const bridge = await installFakeBridge()
    let fail = true
    bridge.override('refresh_installed_skills_registry', () => {
      if (fail) throw 'registry busy'
      return []
    })
    const navigationState = { refreshSkillsRegistryOnComplete: true, newSkillSourceType: 'self_created' }
    const { rerender } = renderHook((props) => useSkillCreationRefresh(props), {
      initialProps: { taskId: 'abc-task-01', navigationState, running: true, hasMessages: true },
    })
    expect(refreshes(bridge)).toHaveLength(0)
    rerender({ taskId: 'abc-task-01', navigationState, running: false, hasMessages: true })
    await waitFor(() => expect(refreshes(bridge)).toHaveLength(1))
    expect(refreshes(bridge)[0].args).toEqual({ defaultSourceTypeForNew: 'self_created' })
    fail = false
    rerender({ taskId: 'abc-task-01', navigationState, running: true, hasMessages: true })
    rerender({ taskId: 'abc-task-01', navigationState, running: false, hasMessages: true })
    await waitFor(() => expect(refreshes(bridge)).toHaveLength(2))
    rerender({ taskId: 'abc-task-01', navigationState, running: true, hasMessages: true })
    rerender({ taskId: 'abc-task-01', navigationState, running: false, hasMessages: true })
    await new Promise((resolve) => setTimeout(resolve, 50))
    expect(refreshes(bridge)).toHaveLength(2)
  })
})
