/// <reference lib="webworker" />
import { shownSize, type PictureReply, type PictureRequest } from './picture-decode'

// Decodes still pictures off the page's thread, one after another in the
// order asked, and hands back bitmaps of the size they are shown at: the
// full-size decode stays in this worker, which the page ends once no picture
// is left to decode.

const scope = self as unknown as DedicatedWorkerGlobalScope

async function decode({ blob, box }: PictureRequest): Promise<void> {
  try {
    const full = await createImageBitmap(blob, { imageOrientation: 'from-image' })
    const natural = { width: full.width, height: full.height }
    const size = shownSize(natural, box)
    let bitmap = full
    if (size.width !== natural.width || size.height !== natural.height) {
      bitmap = await createImageBitmap(full, { resizeWidth: size.width, resizeHeight: size.height, resizeQuality: 'high' })
      full.close()
    }
    scope.postMessage({ ok: true, bitmap, natural } satisfies PictureReply, [bitmap])
  } catch (error) {
    scope.postMessage({ ok: false, error: error instanceof Error ? error.message : String(error) } satisfies PictureReply)
  }
}

let decoding = Promise.resolve()

scope.onmessage = (event: MessageEvent<PictureRequest>) => {
  decoding = decoding.then(() => decode(event.data))
}
