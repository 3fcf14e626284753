import { LiveDocument } from './live-document'
import type { SheetData } from './office-parsers'
import { NOT_A_SPREADSHEET, spreadsheetContainer } from './spreadsheet-container'
import type { WorkbookReply, WorkbookRequest } from './spreadsheet.worker'

// The page's side of spreadsheet reading: the bytes go to a dedicated worker
// (SheetJS never runs in the page), which is ended after the time limit.

export const SPREADSHEET_TIME_LIMIT_MS = 30_000

export function timeLimitText(limitMs: number): string {
  return `Reading the spreadsheet took longer than ${Math.round(limitMs / 1000)} seconds and was stopped. The file may be damaged; please open it with Microsoft Excel.`
}

export interface WorkerLike {
  onmessage: ((event: MessageEvent<WorkbookReply>) => void) | null
  onerror: ((event: ErrorEvent) => void) | null
  postMessage(message: unknown, transfer: Transferable[]): void
  terminate(): void
}

function startWorker(): WorkerLike {
  return new Worker(new URL('./spreadsheet.worker.ts', import.meta.url), { type: 'module', name: 'spreadsheet' }) as WorkerLike
}

let workerFactory: () => WorkerLike = startWorker

export function setSpreadsheetWorkerForTesting(factory: (() => WorkerLike) | null): void {
  workerFactory = factory ?? startWorker
}

function isRowList(value: unknown): value is unknown[][] {
  return Array.isArray(value) && value.every((row) => Array.isArray(row))
}

function isSheetList(value: unknown): value is SheetData[] {
  return (
    Array.isArray(value) &&
    value.every((sheet) => sheet !== null && typeof sheet === 'object' && typeof (sheet as SheetData).name === 'string' && isRowList((sheet as SheetData).data))
  )
}

function asError(error: unknown): Error {
  return error instanceof Error ? error : new Error(String(error))
}

const UNREADABLE = 'The spreadsheet could not be read'

// After the frame that draws what was just committed has been made.
function afterNextPaint(run: () => void): void {
  if (typeof requestAnimationFrame !== 'function') {
    setTimeout(run, 0)
    return
  }
  requestAnimationFrame(() => requestAnimationFrame(() => run()))
}

export interface WorkbookState {
  sheets: SheetData[]
  // False while rows past the first ones are still being read.
  complete: boolean
  error: string | null
  version: number
}

// A workbook whose first rows are there and whose other rows arrive from
// its worker; dispose() ends the worker of one still being read.
export class LiveWorkbook extends LiveDocument<WorkbookState> {
  constructor(sheets: SheetData[], complete: boolean, stop: () => void) {
    super({ sheets, complete, error: null, version: 0 }, stop)
  }

  hasSheet(index: number): boolean {
    return index >= 0 && index < this.current.sheets.length
  }

  // Rows from `from` on; from 0 they replace the first rows read.
  add(index: number, from: number, rows: unknown[][], complete: boolean): void {
    const sheets = this.current.sheets.slice()
    const sheet = sheets[index]
    const data = from === 0 ? rows : sheet.data
    if (from !== 0) for (const row of rows) data.push(row)
    sheets[index] = { name: sheet.name, data }
    this.update({ sheets, complete })
  }

  fail(error: string): void {
    this.update({ error, complete: true })
  }

  private update(change: Partial<WorkbookState>): void {
    this.publish({ ...this.current, ...change, version: this.current.version + 1 })
  }
}

// Opens a workbook in a worker of its own, answering once the first rows of
// every sheet are read; the rest is asked for once they have been drawn and
// follows into the workbook. The worker is
// ended when all is read, on a failure, after the time limit, or when the
// workbook is disposed of.
export function openWorkbook(bytes: Uint8Array, limitMs = SPREADSHEET_TIME_LIMIT_MS): Promise<LiveWorkbook> {
  if (!spreadsheetContainer(bytes)) return Promise.reject(new Error(NOT_A_SPREADSHEET))
  return new Promise<LiveWorkbook>((resolve, reject) => {
    let worker: WorkerLike
    try {
      worker = workerFactory()
    } catch (error) {
      reject(asError(error))
      return
    }
    let book: LiveWorkbook | null = null
    let ended = false
    const end = () => {
      if (ended) return
      ended = true
      clearTimeout(timer)
      worker.onmessage = null
      worker.onerror = null
      worker.terminate()
    }
    const fail = (error: Error) => {
      end()
      if (book) book.fail(error.message)
      else reject(error)
    }
    const timer = setTimeout(() => {
      console.error(`[Excel Preview] Stopped reading after ${limitMs} ms`)
      fail(new Error(timeLimitText(limitMs)))
    }, limitMs)
    worker.onmessage = (event) => {
      const reply = event.data
      if (reply?.ok !== true) {
        fail(new Error(reply?.ok === false && typeof reply.error === 'string' ? reply.error : UNREADABLE))
        return
      }
      if (!book) {
        if (!('sheets' in reply) || !isSheetList(reply.sheets)) {
          fail(new Error(UNREADABLE))
          return
        }
        book = new LiveWorkbook(reply.sheets, reply.complete === true, end)
        if (reply.complete === true) end()
        else
          afterNextPaint(() => {
            if (!ended) worker.postMessage({ rest: true } satisfies WorkbookRequest, [])
          })
        resolve(book)
        return
      }
      if (!('rows' in reply) || !book.hasSheet(reply.sheet) || !Number.isInteger(reply.from) || !isRowList(reply.rows)) {
        fail(new Error(UNREADABLE))
        return
      }
      book.add(reply.sheet, reply.from, reply.rows, reply.complete === true)
      if (reply.complete === true) end()
    }
    worker.onerror = (event) => {
      event.preventDefault?.()
      fail(new Error(event.message || 'The spreadsheet reader failed to start'))
    }
    // A copy travels to the worker; the caller keeps its bytes.
    const copy = bytes.slice()
    worker.postMessage({ bytes: copy } satisfies WorkbookRequest, [copy.buffer])
  })
}

// The whole workbook, once every row is read.
export async function parseWorkbook(bytes: Uint8Array, limitMs = SPREADSHEET_TIME_LIMIT_MS): Promise<SheetData[]> {
  const book = await openWorkbook(bytes, limitMs)
  return new Promise<SheetData[]>((resolve, reject) => {
    const check = () => {
      const { sheets, complete, error } = book.state()
      if (!error && !complete) return
      unsubscribe()
      if (error) reject(new Error(error))
      else resolve(sheets)
    }
    const unsubscribe = book.subscribe(check)
    check()
  })
}
