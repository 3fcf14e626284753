// Object URLs of the pictures a preview shows, with their bytes: a still
// picture is drawn on a canvas from its Blob (the page may not fetch blob:
// addresses), so each URL made here keeps its Blob until it is revoked here.
const pictures = new Map<string, Blob>()

export function makePictureUrl(blob: Blob): string {
  const url = URL.createObjectURL(blob)
  pictures.set(url, blob)
  return url
}

export function revokePictureUrl(url: string): void {
  pictures.delete(url)
  URL.revokeObjectURL(url)
}

export function pictureOf(url: string): Blob | undefined {
  return pictures.get(url)
}
