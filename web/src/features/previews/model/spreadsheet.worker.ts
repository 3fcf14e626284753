/// <reference lib="webworker" />
import { readWorkbook } from './workbook-reader'

// Reads one workbook per message, in a realm of its own: whatever a crafted
// file does to this worker's objects stays here, and the page ends the
// worker when it takes too long.

export type WorkbookRequest = { bytes: Uint8Array }
export type WorkbookReply = { ok: true; sheets: { name: string; data: unknown[][] }[] } | { ok: false; error: string }

const scope = self as unknown as DedicatedWorkerGlobalScope

scope.onmessage = async (event: MessageEvent<WorkbookRequest>) => {
  let reply: WorkbookReply
  try {
    reply = { ok: true, sheets: await readWorkbook(event.data.bytes) }
  } catch (error) {
    reply = { ok: false, error: error instanceof Error ? error.message : String(error) }
  }
  scope.postMessage(reply)
}
