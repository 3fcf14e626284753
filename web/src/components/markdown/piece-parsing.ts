import type { HastNode, PieceOptions } from './piece-tree'

// The page's side of the parser's worker (piece.worker.ts): the pieces of a
// long answer that the background draws next are parsed there, so the
// garbage of parsing them (tens of megabytes over a long scroll, collected
// in pauses of tens of milliseconds) never lands on the page's thread.
// Without a worker (none in this engine, or it failed) the page parses
// them itself, as it does the first piece.

export type PieceRequest = { id: number; text: string; options: PieceOptions }
export type PieceReply = { id: number; tree: HastNode } | { id: number; error: string }

export interface PieceWorkerLike {
  onmessage: ((event: MessageEvent<PieceReply>) => void) | null
  onerror: ((event: ErrorEvent) => void) | null
  postMessage(message: PieceRequest): void
  terminate(): void
}

function startWorker(): PieceWorkerLike | null {
  if (typeof Worker === 'undefined') return null
  return new Worker(new URL('./piece.worker.ts', import.meta.url), { type: 'module', name: 'markdown' }) as PieceWorkerLike
}

// Pieces with the worker at once, at most: the background asks again for
// what is near the view as each one comes back, so a reader who scrolls on
// does not wait behind pieces already left behind.
export const IN_FLIGHT = 4
// The worker stays once started: a new one would parse its code and warm
// up again on the next long answer, beside the page that opens it.

let workerFactory: () => PieceWorkerLike | null = startWorker
let worker: PieceWorkerLike | null = null
let failed = false
let nextId = 1
// The callbacks of the pieces on their way, by request, and of those who
// found no place for theirs: they are told when one frees.
const waiting = new Map<number, (tree: HastNode | null) => void>()
let woken = new Set<() => void>()

function wake(): void {
  const callbacks = woken
  woken = new Set()
  for (const callback of callbacks) callback()
}

function end(): void {
  worker?.terminate()
  worker = null
  const pending = [...waiting.values()]
  waiting.clear()
  for (const done of pending) done(null)
  wake()
}

function started(): PieceWorkerLike | null {
  if (worker || failed) return worker
  try {
    worker = workerFactory()
  } catch {
    worker = null
  }
  if (!worker) {
    failed = true
    return null
  }
  worker.onmessage = (event) => {
    const reply = event.data
    const done = waiting.get(reply.id)
    if (!done) return
    waiting.delete(reply.id)
    done('tree' in reply ? reply.tree : null)
    wake()
  }
  // A worker that cannot load or breaks: the page parses from now on.
  worker.onerror = (event) => {
    event.preventDefault?.()
    failed = true
    end()
  }
  return worker
}

export type Asked = 'asked' | 'busy' | 'unavailable'

// Asks the worker for the tree of a piece: `done` gets it, or null when the
// worker could not parse it (the page then parses it itself). 'busy' when
// enough pieces are on their way already (`free` is called once one has
// come back), 'unavailable' when there is no worker to ask.
export function parseInWorker(text: string, options: PieceOptions, done: (tree: HastNode | null) => void, free: () => void): Asked {
  const parser = started()
  if (!parser) return 'unavailable'
  if (waiting.size >= IN_FLIGHT) {
    woken.add(free)
    return 'busy'
  }
  const id = nextId++
  waiting.set(id, done)
  parser.postMessage({ id, text, options })
  return 'asked'
}

export function setPieceWorkerForTesting(factory: (() => PieceWorkerLike | null) | null): void {
  end()
  failed = false
  workerFactory = factory ?? startWorker
}
