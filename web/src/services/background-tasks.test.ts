import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  addBackgroundTask,
  getBackgroundTask,
  listBackgroundTasks,
  removeBackgroundTask,
  resetBackgroundTasksForTesting,
  setBackgroundTaskRunning,
  subscribeBackgroundTasks,
} from './background-tasks'

const entry = (taskId: string, prompt = 'p') => ({
  taskId,
  sessionId: 's',
  abortController: new AbortController(),
  isRunning: true,
  prompt,
})

beforeEach(() => {
  vi.useFakeTimers()
  vi.spyOn(console, 'log').mockImplementation(() => undefined)
})

afterEach(() => {
  resetBackgroundTasksForTesting()
  vi.useRealTimers()
})

describe('background-task registry', () => {
  it('keeps insertion order, and a replaced entry keeps its place', () => {
    addBackgroundTask(entry('a'))
    addBackgroundTask(entry('b'))
    addBackgroundTask(entry('a', 'again'))
    expect(listBackgroundTasks().map((task) => [task.taskId, task.prompt])).toEqual([
      ['a', 'again'],
      ['b', 'p'],
    ])
    removeBackgroundTask('a')
    expect(getBackgroundTask('a')).toBeUndefined()
  })

  it('calls a new listener at once and every listener on each change', () => {
    addBackgroundTask(entry('a'))
    const seen: string[][] = []
    const unsubscribe = subscribeBackgroundTasks((tasks) => seen.push(tasks.map((task) => task.taskId)))
    addBackgroundTask(entry('b'))
    unsubscribe()
    removeBackgroundTask('a')
    expect(seen).toEqual([['a'], ['a', 'b']])
  })

  it('notifies at once when a run ends and drops the entry a second later', () => {
    addBackgroundTask(entry('a'))
    const running: boolean[] = []
    subscribeBackgroundTasks((tasks) => running.push(...tasks.map((task) => task.isRunning)))
    setBackgroundTaskRunning('a', false)
    expect(running).toEqual([true, false])
    vi.advanceTimersByTime(999)
    expect(getBackgroundTask('a')).toBeDefined()
    vi.advanceTimersByTime(1)
    expect(listBackgroundTasks()).toEqual([])
  })

  it('does not drop a task that was handed to the background again in the meantime', () => {
    addBackgroundTask(entry('a'))
    setBackgroundTaskRunning('a', false)
    addBackgroundTask(entry('a', 'new run'))
    vi.advanceTimersByTime(1000)
    expect(getBackgroundTask('a')?.prompt).toBe('new run')
  })

  it('lets a listener unsubscribe during a call without affecting the others', () => {
    const calls: string[] = []
    let armed = false
    const first = subscribeBackgroundTasks(() => {
      calls.push('first')
      if (armed) first()
    })
    armed = true
    subscribeBackgroundTasks(() => calls.push('second'))
    calls.length = 0
    addBackgroundTask(entry('a'))
    expect(calls).toEqual(['first', 'second'])
  })
})
