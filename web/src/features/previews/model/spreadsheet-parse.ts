import type { SheetData } from './office-parsers'
import { NOT_A_SPREADSHEET, spreadsheetContainer } from './spreadsheet-container'
import type { WorkbookReply } from './spreadsheet.worker'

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

function isSheetList(value: unknown): value is SheetData[] {
  return (
    Array.isArray(value) &&
    value.every(
      (sheet) =>
        sheet !== null &&
        typeof sheet === 'object' &&
        typeof (sheet as SheetData).name === 'string' &&
        Array.isArray((sheet as SheetData).data) &&
        (sheet as SheetData).data.every((row) => Array.isArray(row)),
    )
  )
}

export function parseWorkbook(bytes: Uint8Array, limitMs = SPREADSHEET_TIME_LIMIT_MS): Promise<SheetData[]> {
  if (!spreadsheetContainer(bytes)) return Promise.reject(new Error(NOT_A_SPREADSHEET))
  return new Promise<SheetData[]>((resolve, reject) => {
    let worker: WorkerLike
    try {
      worker = workerFactory()
    } catch (error) {
      reject(error instanceof Error ? error : new Error(String(error)))
      return
    }
    const finish = (outcome: () => void) => {
      clearTimeout(timer)
      worker.onmessage = null
      worker.onerror = null
      worker.terminate()
      outcome()
    }
    const timer = setTimeout(() => {
      console.error(`[Excel Preview] Stopped reading after ${limitMs} ms`)
      finish(() => reject(new Error(timeLimitText(limitMs))))
    }, limitMs)
    worker.onmessage = (event) => {
      const reply = event.data
      finish(() => {
        if (reply?.ok === true && isSheetList(reply.sheets)) resolve(reply.sheets)
        else reject(new Error(reply?.ok === false && typeof reply.error === 'string' ? reply.error : 'The spreadsheet could not be read'))
      })
    }
    worker.onerror = (event) => {
      event.preventDefault?.()
      finish(() => reject(new Error(event.message || 'The spreadsheet reader failed to start')))
    }
    // A copy travels to the worker; the caller keeps its bytes.
    const copy = bytes.slice()
    worker.postMessage({ bytes: copy }, [copy.buffer])
  })
}
