import { afterEach, describe, expect, it, vi } from 'vitest'
import * as XLSX from 'xlsx'
import { NOT_A_SPREADSHEET } from './spreadsheet-container'
import { openWorkbook, parseWorkbook, setSpreadsheetWorkerForTesting, timeLimitText, type WorkerLike } from './spreadsheet-parse'
import type { WorkbookReply, WorkbookRequest } from './spreadsheet.worker'
import { readWorkbook } from './workbook-reader'

// A stand-in for the worker: `answer` decides what (if anything) it replies.
function fakeWorker(answer: (bytes: Uint8Array) => Promise<WorkbookReply> | null) {
  const made: { worker: WorkerLike; terminated: boolean; received: Uint8Array | null; restAsked: boolean }[] = []
  setSpreadsheetWorkerForTesting(() => {
    const record = { worker: null as unknown as WorkerLike, terminated: false, received: null as Uint8Array | null, restAsked: false }
    record.worker = {
      onmessage: null,
      onerror: null,
      postMessage(message: unknown) {
        if ('rest' in (message as WorkbookRequest)) {
          record.restAsked = true
          return
        }
        const bytes = (message as { bytes: Uint8Array }).bytes
        record.received = bytes
        void answer(bytes)?.then((reply) => record.worker.onmessage?.({ data: reply } as MessageEvent<WorkbookReply>))
      },
      terminate() {
        record.terminated = true
      },
    }
    made.push(record)
    return record.worker
  })
  return made
}

function workbook(): Uint8Array {
  const book = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['a', 'b'], [1, 2]]), 'One')
  return new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer)
}

afterEach(() => {
  setSpreadsheetWorkerForTesting(null)
  vi.useRealTimers()
})

describe('reading a spreadsheet through its worker', () => {
  it('hands a copy of the bytes to the worker, takes its sheets and ends it', async () => {
    const made = fakeWorker(async (bytes) => ({ ok: true, sheets: await readWorkbook(bytes), complete: true }))
    const bytes = workbook()
    await expect(parseWorkbook(bytes)).resolves.toEqual([{ name: 'One', data: [['a', 'b'], [1, 2]] }])
    expect(made).toHaveLength(1)
    expect(made[0].terminated).toBe(true)
    expect(made[0].received).not.toBe(bytes)
    expect(bytes.byteLength).toBeGreaterThan(0) // still the caller's
  })

  it.each([
    ['an error the worker reports', { ok: false, error: 'Bad zip' }, 'Bad zip'],
    ['a reply of the wrong shape', { ok: true, sheets: [{ name: 1, data: 'x' }] }, 'The spreadsheet could not be read'],
  ])('turns %s into an error', async (_name, reply, message) => {
    const made = fakeWorker(async () => reply as WorkbookReply)
    await expect(parseWorkbook(workbook())).rejects.toThrow(message)
    expect(made[0].terminated).toBe(true)
  })

  it('ends a worker that does not answer within the time limit', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    vi.useFakeTimers()
    const made = fakeWorker(() => null)
    const reading = parseWorkbook(workbook(), 5_000)
    const settled = expect(reading).rejects.toThrow(timeLimitText(5_000))
    await vi.advanceTimersByTimeAsync(4_999)
    expect(made[0].terminated).toBe(false)
    await vi.advanceTimersByTimeAsync(1)
    await settled
    expect(made[0].terminated).toBe(true)
  })

  it('opens on the first rows, asks for the rest only after they are drawn, takes it in pieces, and ends the worker once all is read or when closed before', async () => {
    for (const closedEarly of [false, true]) {
      const made = fakeWorker(() => null)
      const opening = openWorkbook(workbook())
      const send = (reply: WorkbookReply) => made[0].worker.onmessage?.({ data: reply } as MessageEvent<WorkbookReply>)
      send({ ok: true, sheets: [{ name: 'One', data: [['h'], [1]] }] })
      const book = await opening
      expect(book.state()).toMatchObject({ sheets: [{ name: 'One', data: [['h'], [1]] }], complete: false })
      expect(made[0].restAsked).toBe(false)
      await vi.waitFor(() => expect(made[0].restAsked).toBe(true))
      send({ ok: true, sheet: 0, from: 0, rows: [['h'], [1], [2]], complete: false })
      if (closedEarly) {
        book.dispose()
        expect(made[0].terminated).toBe(true)
        continue
      }
      expect(made[0].terminated).toBe(false)
      send({ ok: true, sheet: 0, from: 3, rows: [[3]], complete: true })
      expect(book.state()).toMatchObject({ sheets: [{ name: 'One', data: [['h'], [1], [2], [3]] }], complete: true, error: null })
      expect(made[0].terminated).toBe(true)
    }
  })

  it('refuses bytes that are no spreadsheet without starting a worker', async () => {
    const made = fakeWorker(async () => ({ ok: true, sheets: [] }))
    await expect(parseWorkbook(new TextEncoder().encode('\u00e9\u0001 random garbage, 30 rows of it'))).rejects.toThrow(NOT_A_SPREADSHEET)
    expect(made).toHaveLength(0)
  })
})
