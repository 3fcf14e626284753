import { act, renderHook, waitFor } from '@testing-library/react'
import { afterEach, describe, expect, it } from 'vitest'
import { fakeDeps, line, RecordingDatabase, ScriptedServer } from '../../../test/agent-fakes'
import { resetPage } from '../../../test/native'
import { saveRemoteBootstrapCache } from '../../../services/account-session/account-credentials'
import { addBackgroundTask, resetBackgroundTasksForTesting } from '../../../services/background-tasks'
import { createDefaultSettings } from '../../../services/settings/model'
import { saveSettings } from '../../../services/settings/store'
import { useAgent } from './useAgent'

afterEach(async () => {
  resetBackgroundTasksForTesting()
  await resetPage()
})

describe('useAgent', () => {
  it('redraws with the run and offers the background registry', async () => {
    saveSettings(createDefaultSettings())
    void saveRemoteBootstrapCache({ fetchedAt: 0, stale: false, data: { models: { groups: { text: [{ model_code: 'm' }] } } } })
    const server = new ScriptedServer().script('/agent/plan', {
      chunks: [line({ type: 'plan', plan: { id: 'p', goal: 'g', steps: [{ id: '1', description: 'd' }] } }), line({ type: 'done' })],
    })
    const { result } = renderHook(() => useAgent(fakeDeps(server, new RecordingDatabase())))
    expect(result.current).toMatchObject({ phase: 'idle', messages: [], taskIndex: 1, filesVersion: 0, runningBackgroundTaskCount: 0 })

    await act(() => result.current.runAgent('Plan it', 'task-1', { sessionId: 's', taskIndex: 1 }))
    expect(result.current).toMatchObject({ phase: 'awaiting_approval', taskId: 'task-1', taskFolder: '/home/tester/.lumendesk/sessions/s' })
    expect(result.current.plan?.steps[0].status).toBe('pending')

    act(() => addBackgroundTask({ taskId: 'other', sessionId: '', abortController: new AbortController(), isRunning: true, prompt: 'x' }))
    await waitFor(() => expect(result.current.runningBackgroundTaskCount).toBe(1))
    expect(result.current.backgroundTasks.map((task) => task.taskId)).toEqual(['other'])
  })
})
