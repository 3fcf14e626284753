import { LiveDocument } from './live-document'
import { parsePptx, type Slide } from './office-parsers'
import { makePictureUrl, revokePictureUrl } from './picture-urls'
import type { PresentationReply, PresentationRequest, ReadSlide } from './presentation-read'

// The page's side of presentation reading: the bytes go to a worker of
// their own, which unpacks and reads them and hands the slides back, the
// first one alone; where no worker can be made, they are read on the page.

export interface PresentationWorkerLike {
  onmessage: ((event: MessageEvent<PresentationReply>) => void) | null
  onerror: ((event: ErrorEvent) => void) | null
  postMessage(message: PresentationRequest, transfer: Transferable[]): void
  terminate(): void
}

function startWorker(): PresentationWorkerLike | null {
  if (typeof Worker === 'undefined') return null
  return new Worker(new URL('./presentation.worker.ts', import.meta.url), { type: 'module', name: 'presentation' }) as PresentationWorkerLike
}

let workerFactory: () => PresentationWorkerLike | null = startWorker

export function setPresentationWorkerForTesting(factory: (() => PresentationWorkerLike | null) | null): void {
  workerFactory = factory ?? startWorker
}

export interface PresentationState {
  slides: Slide[]
  // The number of slides in all; slides past `slides` are still being read.
  count: number
  complete: boolean
  error: string | null
}

// A presentation whose first slides are there and whose others arrive from
// its worker; dispose() ends the worker and revokes the pictures' URLs.
export class LivePresentation extends LiveDocument<PresentationState> {
  private readonly urls: string[]

  constructor(state: PresentationState, urls: string[], stop: () => void) {
    super(state, stop)
    this.urls = urls
  }

  update(change: Partial<PresentationState>): void {
    this.publish({ ...this.current, ...change })
  }

  override dispose(): void {
    super.dispose()
    this.urls.forEach(revokePictureUrl)
    this.urls.length = 0
  }
}

async function onThePage(bytes: Uint8Array, makeUrl: (blob: Blob) => string): Promise<LivePresentation> {
  const { slides, mediaUrls } = await parsePptx(bytes, makeUrl)
  return new LivePresentation({ slides, count: slides.length, complete: true, error: null }, mediaUrls, () => undefined)
}

const UNREADABLE = 'The presentation could not be read'

// Opens a presentation, answering once its first slide is read.
export function openPresentation(bytes: Uint8Array, makeUrl: (blob: Blob) => string = makePictureUrl): Promise<LivePresentation> {
  let started: PresentationWorkerLike | null
  try {
    started = workerFactory()
  } catch {
    started = null
  }
  if (!started) return onThePage(bytes, makeUrl)
  const worker = started
  return new Promise<LivePresentation>((resolve, reject) => {
    let live: LivePresentation | null = null
    let ended = false
    const urls: string[] = []
    const pictures = new Map<string, string>()
    const end = () => {
      if (ended) return
      ended = true
      worker.onmessage = null
      worker.onerror = null
      worker.terminate()
    }
    const fail = (error: string) => {
      end()
      if (live) live.update({ error, complete: true })
      else {
        urls.forEach(revokePictureUrl)
        reject(new Error(error))
      }
    }
    worker.onmessage = (event) => {
      const reply = event.data
      if (reply?.ok !== true) {
        fail(reply?.ok === false && typeof reply.error === 'string' ? reply.error : UNREADABLE)
        return
      }
      for (const { name, blob } of reply.media) {
        const url = makeUrl(blob)
        urls.push(url)
        pictures.set(name, url)
      }
      const slides = reply.slides.map(({ image, ...slide }: ReadSlide): Slide => ({ ...slide, imageUrl: image === undefined ? undefined : pictures.get(image) }))
      if (reply.complete) end()
      if (!live) {
        live = new LivePresentation({ slides, count: reply.count, complete: reply.complete, error: null }, urls, end)
        resolve(live)
      } else live.update({ slides: [...live.state().slides, ...slides], complete: reply.complete })
    }
    worker.onerror = (event) => {
      event.preventDefault?.()
      if (live) {
        fail(event.message || UNREADABLE)
        return
      }
      // A worker that did not start: read on the page instead.
      end()
      onThePage(bytes, makeUrl).then(resolve, reject)
    }
    // A copy travels to the worker; the caller keeps its bytes.
    const copy = bytes.slice()
    worker.postMessage({ bytes: copy }, [copy.buffer])
  })
}
