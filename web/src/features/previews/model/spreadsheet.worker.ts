/// <reference lib="webworker" />
import { readWorkbook } from './workbook-reader'

// Reads one workbook per message, in a realm of its own: whatever a crafted
// file does to this worker's objects stays here, and the page ends the
// worker when it takes too long. The first rows of every sheet come first,
// read on their own (quick even for a long sheet), so the page can show
// them; the whole workbook is read once the page asks for the rest, after it
// has drawn those rows (read meanwhile, it took the processor from the
// page's first screen), and the whole sheets follow in pieces, none of which
// takes long to copy into the page.

export const FIRST_ROWS = 100
export const ROWS_PER_PIECE = 2000

// The workbook's bytes; then, once its first rows are drawn, a request for
// the rest.
export type WorkbookRequest = { bytes: Uint8Array } | { rest: true }
export type WorkbookReply =
  // The first rows of every sheet; `complete` when they are all there is.
  | { ok: true; sheets: { name: string; data: unknown[][] }[]; complete?: boolean }
  // Rows of sheet `sheet` from row `from` on (from 0 they replace the first
  // rows); the last piece of the last sheet is `complete`.
  | { ok: true; sheet: number; from: number; rows: unknown[][]; complete: boolean }
  | { ok: false; error: string }

const scope = self as unknown as DedicatedWorkerGlobalScope

let askForRest: () => void
const restAsked = new Promise<void>((resolve) => (askForRest = resolve))

async function read(bytes: Uint8Array): Promise<void> {
  const first = await readWorkbook(bytes, FIRST_ROWS)
  const short = first.every((sheet) => sheet.data.length < FIRST_ROWS)
  scope.postMessage({ ok: true, sheets: first, complete: short } satisfies WorkbookReply)
  if (short) return
  await restAsked
  const sheets = await readWorkbook(bytes)
  sheets.forEach((sheet, index) => {
    const last = index === sheets.length - 1
    for (let from = 0; from === 0 || from < sheet.data.length; from += ROWS_PER_PIECE) {
      const complete = last && from + ROWS_PER_PIECE >= sheet.data.length
      scope.postMessage({ ok: true, sheet: index, from, rows: sheet.data.slice(from, from + ROWS_PER_PIECE), complete } satisfies WorkbookReply)
    }
  })
}

scope.onmessage = async (event: MessageEvent<WorkbookRequest>) => {
  const request = event.data
  if (!('bytes' in request)) {
    askForRest()
    return
  }
  try {
    await read(request.bytes)
  } catch (error) {
    scope.postMessage({ ok: false, error: error instanceof Error ? error.message : String(error) } satisfies WorkbookReply)
  }
}
