/// <reference lib="webworker" />
import { csvRequestHandler, type CsvRequest } from './csv-records'

// The heavy part of a large CSV, off the page's thread: finding where its
// records start as its chunks arrive, and parsing the runs of records the
// page shows. One worker per file.

const scope = self as unknown as DedicatedWorkerGlobalScope
const handle = csvRequestHandler()

scope.onmessage = (event: MessageEvent<CsvRequest>) => {
  const { reply, transfer } = handle(event.data)
  scope.postMessage(reply, transfer)
}
