import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import {
  flushFrontendLogs,
  installGlobalErrorHooks,
  logFrontendEvent,
  resetFrontendDebugForTesting,
  serializeValue,
} from './frontend-debug'

let fetchMock: ReturnType<typeof vi.fn<typeof fetch>>

function sentBodies(): { level: string; message: string; data?: unknown }[] {
  return fetchMock.mock.calls.map(([, init]) => JSON.parse(String(init?.body)))
}

beforeEach(() => {
  vi.useFakeTimers()
  fetchMock = vi.fn<typeof fetch>().mockResolvedValue(new Response(null, { status: 204 }))
  vi.stubGlobal('fetch', fetchMock)
})

afterEach(() => {
  resetFrontendDebugForTesting()
  vi.useRealTimers()
  vi.unstubAllGlobals()
})

describe('batching', () => {
  it('sends five queued records together at the fifth call', async () => {
    for (let index = 1; index <= 4; index += 1) await logFrontendEvent('info', `record ${index}`)
    await vi.advanceTimersByTimeAsync(500)
    expect(fetchMock).not.toHaveBeenCalled()
    await logFrontendEvent('info', 'record 5')
    expect(sentBodies().map((body) => body.message)).toEqual(['record 1', 'record 2', 'record 3', 'record 4', 'record 5'])

    // The pending timer finds nothing left to send.
    await vi.advanceTimersByTimeAsync(1000)
    expect(fetchMock).toHaveBeenCalledTimes(5)
  })

  it('sends a lone debug record about a second later', async () => {
    await logFrontendEvent('debug', 'alone', { n: 1 })
    await vi.advanceTimersByTimeAsync(999)
    expect(fetchMock).not.toHaveBeenCalled()
    await vi.advanceTimersByTimeAsync(1)
    expect(sentBodies()).toEqual([{ level: 'debug', message: 'alone', data: { n: 1 } }])
  })

  it('sends warnings and errors at once, ahead of queued records', async () => {
    await logFrontendEvent('info', 'queued')
    await logFrontendEvent('warn', 'urgent')
    await logFrontendEvent('error', { module: 'Test', event: 'thing.failed', message: 'broken', error: new Error('x') })
    expect(sentBodies().map((body) => body.message)).toEqual(['urgent', 'broken'])
    await vi.advanceTimersByTimeAsync(1000)
    expect(sentBodies().map((body) => body.message)).toEqual(['urgent', 'broken', 'queued'])
  })

  it('posts JSON to the local API server with keep-alive', async () => {
    await logFrontendEvent('warn', 'w')
    const [url, init] = fetchMock.mock.calls[0]
    expect(url).toBe('http://localhost:2620/debug/log')
    expect(init).toMatchObject({ method: 'POST', keepalive: true, headers: { 'Content-Type': 'application/json' } })
  })

  it('writes a record to the console when the server cannot be reached, and goes on', async () => {
    const log = vi.spyOn(console, 'log').mockImplementation(() => undefined)
    const error = vi.spyOn(console, 'error').mockImplementation(() => undefined)
    fetchMock.mockRejectedValue(new TypeError('Failed to fetch'))
    await logFrontendEvent('error', 'lost', { a: 1 })
    await logFrontendEvent('debug', 'quiet')
    await flushFrontendLogs()
    expect(error).toHaveBeenCalledWith('[FrontendDebug fallback]', 'lost', { a: 1 }, expect.any(TypeError))
    expect(log).toHaveBeenCalledWith('[FrontendDebug fallback]', 'quiet', undefined, expect.any(TypeError))
  })
})

describe('record form', () => {
  it.each([
    ['a text entry without data', ['plain'], { message: 'plain' }],
    ['a text entry with data', ['plain', { when: 1 }], { message: 'plain', data: { when: 1 } }],
    ['a record without extras', [{ message: 'bare' }], { message: 'bare' }],
    [
      'a record with module and event',
      [{ module: 'M', event: 'e.v', message: 'm', data: [1, 'two'] }],
      { message: 'm', data: { module: 'M', event: 'e.v', data: [1, 'two'] } },
    ],
  ])('of %s', async (_case, args, expected) => {
    await (logFrontendEvent as (...rest: unknown[]) => Promise<void>)('warn', ...args)
    expect(sentBodies()[0]).toEqual({ level: 'warn', ...expected })
  })

  it('serialises an error with every level of its cause chain', () => {
    const root = new RangeError('root cause')
    const error = new Error('outer', { cause: new TypeError('middle', { cause: root }) })
    const serialised = serializeValue(error) as Record<string, Record<string, unknown>>
    expect(serialised).toMatchObject({ name: 'Error', message: 'outer' })
    expect(serialised.cause).toMatchObject({ name: 'TypeError', message: 'middle' })
    expect(serialised.cause.cause).toMatchObject({ name: 'RangeError', message: 'root cause', cause: undefined })
    expect(typeof serialised.stack).toBe('string')
  })

  it.each([
    ['a function', () => 1, '() => 1'],
    ['a symbol', Symbol('s'), 'Symbol(s)'],
    ['a shared, non-cyclic member', (() => { const shared = { v: 1 }; return { a: shared, b: shared } })(), { a: { v: 1 }, b: { v: 1 } }],
    ['an object that contains itself', (() => { const self: Record<string, unknown> = { v: 1 }; self.self = self; return self })(), { v: 1, self: '[Circular]' }],
  ])('turns %s into a JSON-safe value', (_case, value, expected) => {
    expect(serializeValue(value)).toEqual(expected)
  })
})

describe('global error hooks', () => {
  it('report uncaught errors and unhandled rejections, and flush on unload', async () => {
    installGlobalErrorHooks()
    installGlobalErrorHooks()
    const thrown = new Error('boom')
    window.dispatchEvent(new ErrorEvent('error', { message: 'boom', filename: 'app.js', lineno: 3, colno: 7, error: thrown }))
    const rejection = new Event('unhandledrejection') as Event & { reason?: unknown }
    rejection.reason = 'nope'
    window.dispatchEvent(rejection)
    await vi.advanceTimersByTimeAsync(0)

    const [windowError, unhandled] = sentBodies()
    expect(windowError).toMatchObject({
      level: 'error',
      message: 'boom',
      data: { module: 'FrontendApp', event: 'window.error', data: { filename: 'app.js', lineno: 3, colno: 7 }, error: { message: 'boom' } },
    })
    expect(unhandled).toEqual({
      level: 'error',
      message: 'Unhandled promise rejection',
      data: { module: 'FrontendApp', event: 'window.unhandledrejection', error: 'nope' },
    })
    expect(fetchMock).toHaveBeenCalledTimes(2)

    await logFrontendEvent('info', 'pending')
    window.dispatchEvent(new Event('beforeunload'))
    await vi.advanceTimersByTimeAsync(0)
    expect(sentBodies().at(-1)?.message).toBe('pending')
  })
})
