import { csvRequestHandler, type CsvReply, type CsvRequest } from './csv-records'

// The page's side of a CSV of any size. The file is read in ranges: the first
// small piece at once, so the first rows show while the rest is still being
// read; every chunk goes to a worker, which finds where the records start.
// The page keeps only those offsets and the few blocks of parsed rows that
// were shown last; a block is read again by its byte range when it is
// scrolled back into view.

export interface ByteSource {
  size: number
  read(offset: number, length: number): Promise<Uint8Array>
}

export interface CsvWorkerLike {
  onmessage: ((event: MessageEvent<CsvReply>) => void) | null
  onerror: ((event: ErrorEvent) => void) | null
  postMessage(message: CsvRequest, transfer: Transferable[]): void
  terminate(): void
}

export interface CsvTableState {
  header: string[] | null
  // Data rows (the header not counted) whose end has been found so far.
  rows: number
  // True while the file is still being read: `rows` is then a lower bound.
  counting: boolean
  error: string | null
  // Grows whenever something shown may have changed.
  version: number
}

const FIRST_CHUNK = 64 * 1024
const CHUNK = 1024 * 1024
export const BLOCK_ROWS = 200
const KEPT_BLOCKS = 24
// While counting, what is shown follows the count a few times a second.
const NOTIFY_INTERVAL_MS = 250

function nextFrame(): Promise<void> {
  return new Promise((resolve) => (typeof requestAnimationFrame === 'function' ? requestAnimationFrame(() => resolve()) : setTimeout(resolve, 0)))
}

// Where there are no workers (the unit tests' page), the same steps run on
// the page, one task each.
function inPageWorker(): CsvWorkerLike {
  const handle = csvRequestHandler()
  let ended = false
  const worker: CsvWorkerLike = {
    onmessage: null,
    onerror: null,
    postMessage(message) {
      setTimeout(() => {
        if (!ended) worker.onmessage?.({ data: handle(message).reply } as MessageEvent<CsvReply>)
      }, 0)
    },
    terminate() {
      ended = true
    },
  }
  return worker
}

function startWorker(): CsvWorkerLike {
  if (typeof Worker === 'undefined') return inPageWorker()
  return new Worker(new URL('./csv.worker.ts', import.meta.url), { type: 'module', name: 'csv' }) as CsvWorkerLike
}

export class CsvTable {
  private starts = new Float64Array(1024)
  private startCount = 0
  private scanned = false
  private blocks = new Map<number, string[][]>()
  private loading = new Set<number>()
  private parsed = new Map<number, { resolve: (rows: string[][]) => void; reject: (error: Error) => void }>()
  private nextId = 0
  private scanDone: (() => void) | null = null
  private listeners = new Set<() => void>()
  private current: CsvTableState = { header: null, rows: 0, counting: true, error: null, version: 0 }
  private notifyTimer: ReturnType<typeof setTimeout> | null = null
  private lastNotify = 0
  private closed = false
  private worker: CsvWorkerLike
  private readonly source: ByteSource

  constructor(source: ByteSource, makeWorker: () => CsvWorkerLike = startWorker) {
    this.source = source
    this.worker = makeWorker()
    this.worker.onmessage = (event) => this.onReply(event.data)
    this.worker.onerror = (event) => {
      event.preventDefault?.()
      this.fail(new Error(event.message || 'The CSV reader failed to start'))
    }
    void this.scan()
  }

  state(): CsvTableState {
    return this.current
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener)
    return () => this.listeners.delete(listener)
  }

  // Data row `index` when it has been read; otherwise its block is asked
  // for and a later notification brings it.
  row(index: number): string[] | undefined {
    if (index < 0 || index >= this.current.rows) return undefined
    const block = Math.floor(index / BLOCK_ROWS)
    const rows = this.blocks.get(block)
    if (rows) {
      // The most recently shown blocks are kept.
      this.blocks.delete(block)
      this.blocks.set(block, rows)
      if (index - block * BLOCK_ROWS < rows.length) return rows[index - block * BLOCK_ROWS]
    }
    this.loadBlock(block)
    return undefined
  }

  dispose(): void {
    this.closed = true
    if (this.notifyTimer) clearTimeout(this.notifyTimer)
    this.worker.onmessage = null
    this.worker.onerror = null
    this.worker.terminate()
    this.blocks.clear()
    this.listeners.clear()
    for (const waiting of this.parsed.values()) waiting.reject(new Error('closed'))
    this.parsed.clear()
  }

  private records(): number {
    if (!this.scanned) return Math.max(0, this.startCount - 1)
    const trailing = this.startCount > 0 && this.starts[this.startCount - 1] >= this.source.size ? 1 : 0
    return this.startCount - trailing
  }

  private recordEnd(record: number): number {
    return record + 1 < this.startCount ? this.starts[record + 1] : this.source.size
  }

  private async scan(): Promise<void> {
    const size = this.source.size
    try {
      let offset = 0
      let next = this.source.read(0, Math.min(FIRST_CHUNK, size))
      for (;;) {
        const bytes = await next
        if (this.closed) return
        const end = offset + bytes.length
        const last = end >= size || bytes.length === 0
        // The next piece is read while the worker looks at this one, after a
        // frame: the web view draws nothing while a read's data streams in,
        // so reads of a megabyte with frames between keep the page moving.
        if (!last) next = nextFrame().then(() => this.source.read(end, Math.min(CHUNK, size - end)))
        await new Promise<void>((resolve) => {
          this.scanDone = resolve
          const buffer = bytes.buffer.byteLength === bytes.length ? (bytes.buffer as ArrayBuffer) : bytes.slice().buffer
          this.worker.postMessage({ type: 'scan', bytes: buffer, last }, [buffer])
        })
        if (this.closed) return
        offset = end
        if (last) return
      }
    } catch (error) {
      this.fail(error instanceof Error ? error : new Error(String(error)))
    }
  }

  private onReply(reply: CsvReply): void {
    if (this.closed) return
    if (reply.type === 'rows') {
      const waiting = this.parsed.get(reply.id)
      this.parsed.delete(reply.id)
      waiting?.resolve(reply.rows)
      return
    }
    this.append(reply.starts)
    if (reply.last) this.scanned = true
    const records = this.records()
    this.current = { ...this.current, rows: Math.max(0, records - 1), counting: !this.scanned }
    if (this.current.header === null && records > 0) void this.loadHeader()
    const done = this.scanDone
    this.scanDone = null
    done?.()
    this.notify(this.scanned)
  }

  private append(found: Float64Array): void {
    if (this.startCount + found.length > this.starts.length) {
      const grown = new Float64Array(Math.max(this.starts.length * 2, this.startCount + found.length))
      grown.set(this.starts.subarray(0, this.startCount))
      this.starts = grown
    }
    this.starts.set(found, this.startCount)
    this.startCount += found.length
  }

  // Records [from, to), parsed by the worker from their bytes.
  private async readRecords(from: number, to: number): Promise<string[][]> {
    const begin = this.starts[from]
    const bytes = await this.source.read(begin, this.recordEnd(to - 1) - begin)
    if (this.closed) throw new Error('closed')
    const relative = Float64Array.from(this.starts.subarray(from, to), (start) => start - begin)
    const id = this.nextId++
    const buffer = bytes.buffer.byteLength === bytes.length ? (bytes.buffer as ArrayBuffer) : bytes.slice().buffer
    return new Promise((resolve, reject) => {
      this.parsed.set(id, { resolve, reject })
      this.worker.postMessage({ type: 'parse', id, bytes: buffer, starts: relative }, [buffer])
    })
  }

  private async loadHeader(): Promise<void> {
    if (this.loading.has(-1)) return
    this.loading.add(-1)
    try {
      const [header] = await this.readRecords(0, 1)
      this.current = { ...this.current, header: header ?? [], version: this.current.version + 1 }
      this.notify(true)
    } catch (error) {
      if (!this.closed) this.fail(error instanceof Error ? error : new Error(String(error)))
    }
  }

  private loadBlock(block: number): void {
    if (this.loading.has(block) || this.closed) return
    this.loading.add(block)
    const from = block * BLOCK_ROWS + 1
    const to = Math.min(from + BLOCK_ROWS, this.records())
    void this.readRecords(from, to).then(
      (rows) => {
        this.loading.delete(block)
        this.blocks.set(block, rows)
        while (this.blocks.size > KEPT_BLOCKS) this.blocks.delete(this.blocks.keys().next().value as number)
        this.current = { ...this.current, version: this.current.version + 1 }
        this.notify(true)
      },
      (error: unknown) => {
        this.loading.delete(block)
        if (!this.closed) this.fail(error instanceof Error ? error : new Error(String(error)))
      },
    )
  }

  private fail(error: Error): void {
    if (this.closed) return
    console.error('[CSV Preview] Failed to read the table:', error)
    this.current = { ...this.current, error: error.message, counting: false, version: this.current.version + 1 }
    this.notify(true)
  }

  private notify(now: boolean): void {
    if (this.closed) return
    const run = () => {
      this.notifyTimer = null
      this.lastNotify = Date.now()
      for (const listener of this.listeners) listener()
    }
    if (now) {
      if (this.notifyTimer) clearTimeout(this.notifyTimer)
      run()
      return
    }
    if (this.notifyTimer) return
    this.notifyTimer = setTimeout(run, Math.max(0, this.lastNotify + NOTIFY_INTERVAL_MS - Date.now()))
  }
}

export function memorySource(bytes: Uint8Array): ByteSource {
  return { size: bytes.length, read: async (offset, length) => bytes.slice(offset, offset + length) }
}
