// Still pictures decoded at the size they are shown at, in a worker:
// decoding a photograph on the page's thread held it for hundreds of
// milliseconds to seconds, and its full-size pixels were kept while it was
// shown.

export interface Size {
  width: number
  height: number
}

// The box a picture is shown in, in device pixels (0 when not laid out), and
// the widest it may be drawn.
export interface PictureBox extends Size {
  maxWidth?: number
}

export type PictureRequest = { blob: Blob; box: PictureBox }
export type PictureReply = { ok: true; bitmap: ImageBitmap; natural: Size } | { ok: false; error: string }

// The size a picture of `natural` size is drawn at in `box`: enough pixels to
// fill the box whether it is shown contained or covering it, never more than
// the picture has, and no wider than the box's `maxWidth`.
export function shownSize(natural: Size, box: PictureBox): Size {
  let scale = 1
  if (box.width > 0 && box.height > 0) scale = Math.min(1, Math.max(box.width / natural.width, box.height / natural.height))
  if (box.maxWidth) scale = Math.min(scale, box.maxWidth / natural.width)
  return { width: Math.max(1, Math.round(natural.width * scale)), height: Math.max(1, Math.round(natural.height * scale)) }
}

export interface PictureWorkerLike {
  onmessage: ((event: MessageEvent<PictureReply>) => void) | null
  onerror: ((event: ErrorEvent) => void) | null
  postMessage(message: PictureRequest): void
  terminate(): void
}

function startWorker(): PictureWorkerLike | null {
  if (typeof Worker === 'undefined') return null
  return new Worker(new URL('./picture.worker.ts', import.meta.url), { type: 'module', name: 'picture' }) as PictureWorkerLike
}

let workerFactory: () => PictureWorkerLike | null = startWorker

export function setPictureWorkerForTesting(factory: (() => PictureWorkerLike | null) | null): void {
  workerFactory = factory ?? startWorker
}

// One worker decodes the pictures asked for meanwhile, one after another,
// and is ended once none is left.
let shared: PictureWorkerLike | null = null
let waiting: { resolve: (reply: PictureReply) => void; reject: (error: Error) => void }[] = []

function endShared(error?: Error): void {
  shared?.terminate()
  shared = null
  const pending = waiting
  waiting = []
  if (error) for (const one of pending) one.reject(error)
}

function inWorker(blob: Blob, box: PictureBox): Promise<{ bitmap: ImageBitmap; natural: Size }> | null {
  if (!shared) {
    try {
      shared = workerFactory()
    } catch {
      return null
    }
    if (!shared) return null
    shared.onmessage = (event) => {
      const next = waiting.shift()
      if (waiting.length === 0) endShared()
      next?.resolve(event.data)
    }
    shared.onerror = (event) => {
      event.preventDefault?.()
      endShared(new Error(event.message || 'The picture decoder failed to start'))
    }
  }
  const worker = shared
  return new Promise<PictureReply>((resolve, reject) => {
    waiting.push({ resolve, reject })
    worker.postMessage({ blob, box })
  }).then((reply) => {
    if (!reply.ok) throw new Error(reply.error)
    return { bitmap: reply.bitmap, natural: reply.natural }
  })
}

// A bitmap of the picture, at most of its shown size when it was decoded in
// its worker, else (no worker, or one that cannot decode) the full picture
// decoded on the page; `natural` is the picture's own size, upright.
export async function decodePicture(blob: Blob, box: PictureBox): Promise<{ bitmap: ImageBitmap; natural: Size }> {
  const decoding = inWorker(blob, box)
  if (decoding) {
    try {
      return await decoding
    } catch {
      // Decoded on the page below.
    }
  }
  const bitmap = await createImageBitmap(blob, { imageOrientation: 'from-image' })
  return { bitmap, natural: { width: bitmap.width, height: bitmap.height } }
}
