// Cuts the centred square of a picture, at most 512 × 512, and encodes it
// small enough for the account service.

export const AVATAR_CANDIDATES: readonly { type: 'image/webp' | 'image/jpeg'; quality: number }[] = [
  { type: 'image/webp', quality: 0.82 },
  { type: 'image/webp', quality: 0.72 },
  { type: 'image/jpeg', quality: 0.78 },
  { type: 'image/jpeg', quality: 0.68 },
]
export const CANDIDATE_LIMIT = 900_000
export const FALLBACK_QUALITY = 0.6
export const FALLBACK_LIMIT = 5 * 1024 * 1024
export const MAX_AVATAR_SIDE = 512

export interface SquareCut {
  left: number
  top: number
  side: number
  out: number
}

export function squareCut(width: number, height: number): SquareCut {
  const side = Math.min(width, height)
  return { left: (width - side) / 2, top: (height - side) / 2, side, out: Math.min(side, MAX_AVATAR_SIDE) }
}

// A canvas asked for a type it cannot encode answers PNG instead (WebKit
// has no WebP encoder); such an answer is no WebP candidate.
function encodedAs(dataUrl: string, type: string): boolean {
  return dataUrl.startsWith(`data:${type}`)
}

export function chooseEncoding(encode: (type: string, quality: number) => string): string {
  for (const candidate of AVATAR_CANDIDATES) {
    const dataUrl = encode(candidate.type, candidate.quality)
    if (encodedAs(dataUrl, candidate.type) && dataUrl.length <= CANDIDATE_LIMIT) return dataUrl
  }
  const fallback = encode('image/jpeg', FALLBACK_QUALITY)
  if (fallback.length > FALLBACK_LIMIT) throw new Error('头像图片过大，请更换后重试')
  return fallback
}

function loadImage(file: Blob): Promise<HTMLImageElement> {
  return new Promise((resolve, reject) => {
    const url = URL.createObjectURL(file)
    const image = new Image()
    image.onload = () => {
      URL.revokeObjectURL(url)
      resolve(image)
    }
    image.onerror = () => {
      URL.revokeObjectURL(url)
      reject(new Error('图片加载失败'))
    }
    image.src = url
  })
}

export async function cropAvatar(file: Blob): Promise<string> {
  const image = await loadImage(file)
  const cut = squareCut(image.naturalWidth || image.width, image.naturalHeight || image.height)
  const canvas = document.createElement('canvas')
  canvas.width = cut.out
  canvas.height = cut.out
  const context = canvas.getContext('2d')
  if (!context) throw new Error('图片处理失败')
  context.imageSmoothingEnabled = true
  context.imageSmoothingQuality = 'high'
  context.clearRect(0, 0, cut.out, cut.out)
  context.drawImage(image, cut.left, cut.top, cut.side, cut.side, 0, 0, cut.out, cut.out)
  return chooseEncoding((type, quality) => canvas.toDataURL(type, quality))
}
