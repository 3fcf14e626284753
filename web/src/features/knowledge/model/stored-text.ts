import { readFileRange } from '../../../lib/native/fs'
import type { KnowledgeTextPiece } from '../../../storage/database'

// A text document's own text is its stored file decoded as UTF-8, as it was
// when it was added. Read from the file by byte range, a piece costs only
// its bytes; read from the row, SQLite loads the whole text for every piece
// (a 50 MB text: ~50 ms and 50 MB of the host's memory each time).

// The length of the longest start of `bytes` that ends on a whole UTF-8
// character: a character cut at the end waits for the next piece.
export function wholeCharacters(bytes: Uint8Array): number {
  for (let back = 1; back <= Math.min(4, bytes.length); back++) {
    const byte = bytes[bytes.length - back]
    if ((byte & 0xc0) === 0x80) continue
    const length = byte >= 0xf0 ? 4 : byte >= 0xe0 ? 3 : byte >= 0xc0 ? 2 : 1
    return length > back ? bytes.length - back : bytes.length
  }
  return bytes.length
}

// Up to `length` bytes of the stored file from byte `offset`, as text; the
// next piece starts at `next`. A byte-order mark is dropped at the start of
// the file only, as decoding the whole file drops it.
export async function readStoredTextPiece(path: string, offset: number, length: number): Promise<KnowledgeTextPiece> {
  const bytes = await readFileRange(path, offset, length)
  const more = bytes.length === length
  const used = (more && wholeCharacters(bytes)) || bytes.length
  const text = new TextDecoder('utf-8', { ignoreBOM: offset > 0 }).decode(bytes.subarray(0, used))
  return { text, next: offset + used, more }
}
