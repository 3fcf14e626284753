import { useEffect, useRef, useState } from 'react'
import { decodePicture, shownSize, type PictureBox, type Size } from '../model/picture-decode'
import { pictureOf } from '../model/picture-urls'

// Shown through an <img>, a picture's decoded pixels stay in the web
// engine's image cache for as long as the page lives, also after the
// preview has closed and its object URL was revoked: each opening of a
// large photograph kept tens of megabytes. A still picture is therefore
// drawn on a canvas, whose pixels go the moment it is emptied, and its
// decoded bitmap is closed once drawn. Animated and vector pictures, and
// any the canvas cannot take, keep the <img>.

// Whether the bytes are a picture of one frame the canvas shows as an <img>
// would: JPEG, BMP, or PNG without animation control (APNG) before its data.
export function isStillPicture(bytes: Uint8Array): boolean {
  if (bytes[0] === 0xff && bytes[1] === 0xd8 && bytes[2] === 0xff) return true
  if (bytes[0] === 0x42 && bytes[1] === 0x4d) return true
  const png = [0x89, 0x50, 0x4e, 0x47, 0x0d, 0x0a, 0x1a, 0x0a]
  if (bytes.length < 8 || png.some((byte, at) => bytes[at] !== byte)) return false
  const view = new DataView(bytes.buffer, bytes.byteOffset, bytes.byteLength)
  for (let at = 8; at + 8 <= bytes.length; ) {
    const type = String.fromCharCode(...bytes.subarray(at + 4, at + 8))
    if (type === 'acTL') return false
    if (type === 'IDAT') return true
    at += 12 + view.getUint32(at)
  }
  return false
}

type Drawn = 'pending' | 'canvas' | 'img'

// The content box of the canvas's parent, in device pixels.
function boxOf(canvas: HTMLCanvasElement, maxWidth: number | undefined): PictureBox {
  const parent = canvas.parentElement
  const scale = window.devicePixelRatio || 1
  if (!parent) return { width: 0, height: 0, maxWidth }
  const style = getComputedStyle(parent)
  const inner = (size: number, before: string, after: string) => Math.max(0, size - (parseFloat(before) || 0) - (parseFloat(after) || 0))
  return {
    width: Math.round(inner(parent.clientWidth, style.paddingLeft, style.paddingRight) * scale),
    height: Math.round(inner(parent.clientHeight, style.paddingTop, style.paddingBottom) * scale),
    maxWidth,
  }
}

// A picture at `src`, drawn on a canvas when it is an object URL made by
// makePictureUrl of a still picture the canvas can take, else shown by an
// <img>. The canvas has the pixels its box shows (drawn again, larger, should
// the box grow), never more than the picture's own, and is no wider than
// `maxWidth` pixels (a thumbnail needs no photograph's resolution; an <img>
// shared one decoded copy between its uses).
export function StillImage({ src, alt, className, maxWidth }: { src: string; alt: string; className?: string; maxWidth?: number }) {
  const canvasRef = useRef<HTMLCanvasElement>(null)
  const [drawn, setDrawn] = useState<{ src: string; as: Drawn }>({ src, as: 'pending' })
  const as = drawn.src === src ? drawn.as : 'pending'

  useEffect(() => {
    const canvas = canvasRef.current
    if (!canvas) return
    let current = true
    let observer: ResizeObserver | null = null
    const show = (as: Drawn) => current && setDrawn({ src, as })
    // Draws the picture for the box it has now; false when the canvas cannot.
    const draw = async (blob: Blob): Promise<{ natural: Size } | false | null> => {
      const box = boxOf(canvas, maxWidth)
      const { bitmap, natural } = await decodePicture(blob, box)
      if (!current) {
        bitmap.close()
        return null
      }
      // A context drawn in memory: one of the web view's own kind is drawn
      // by its GL renderer, which without a graphics card is the processor
      // again, and held up the frame that first showed the picture.
      const context = canvas.getContext('2d', { willReadFrequently: true })
      if (!context) {
        bitmap.close()
        return false
      }
      const size = shownSize(natural, box)
      canvas.width = size.width
      canvas.height = size.height
      context.imageSmoothingQuality = 'high'
      context.drawImage(bitmap, 0, 0, size.width, size.height)
      bitmap.close()
      return { natural }
    }
    ;(async () => {
      try {
        const blob = pictureOf(src)
        if (!blob) return show('img')
        if (!isStillPicture(new Uint8Array(await blob.slice(0, 64 * 1024).arrayBuffer()))) return show('img')
        const first = await draw(blob)
        if (first === null) return
        if (!first) return show('img')
        show('canvas')
        const parent = canvas.parentElement
        if (!parent || typeof ResizeObserver === 'undefined') return
        let redrawing = false
        observer = new ResizeObserver(() => {
          if (redrawing || !current) return
          const wanted = shownSize(first.natural, boxOf(canvas, maxWidth))
          if (wanted.width <= canvas.width && wanted.height <= canvas.height) return
          redrawing = true
          draw(blob)
            .catch(() => undefined)
            .finally(() => (redrawing = false))
        })
        observer.observe(parent)
      } catch {
        show('img')
      }
    })()
    return () => {
      current = false
      observer?.disconnect()
      canvas.width = 0
      canvas.height = 0
    }
  }, [src, maxWidth])

  return (
    <>
      <canvas
        ref={canvasRef}
        width={0}
        height={0}
        role={as === 'img' || !alt ? undefined : 'img'}
        aria-label={as === 'img' || !alt ? undefined : alt}
        aria-hidden={alt ? undefined : true}
        hidden={as === 'img'}
        className={className}
      />
      {as === 'img' && <img src={src} alt={alt} className={className} />}
    </>
  )
}
