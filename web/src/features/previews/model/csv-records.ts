// A CSV read in pieces: where each record starts is found chunk by chunk
// (a record may hold line breaks inside quotes, and a chunk may end inside
// one), so any run of records can later be read back by its byte range and
// parsed on its own.

const QUOTE = 0x22
const CR = 0x0d
const LF = 0x0a

// Feed the file's bytes in order; each call answers the byte offsets of the
// records that start in what it was given. Lines end with LF, CR LF or CR.
export class CsvRecordScanner {
  private position = 0
  private quoted = false
  private afterCr = false

  feed(chunk: Uint8Array): number[] {
    const starts: number[] = []
    let index = 0
    if (this.position === 0) {
      // A UTF-8 byte-order mark is not part of the first cell.
      index = chunk[0] === 0xef && chunk[1] === 0xbb && chunk[2] === 0xbf ? 3 : 0
      if (chunk.length > 0) starts.push(index)
    }
    for (; index < chunk.length; index++) {
      const byte = chunk[index]
      if (this.afterCr) {
        this.afterCr = false
        if (byte === LF) {
          starts.push(this.position + index + 1)
          continue
        }
        starts.push(this.position + index)
      }
      if (byte === QUOTE) this.quoted = !this.quoted
      else if (this.quoted) continue
      else if (byte === LF) starts.push(this.position + index + 1)
      else if (byte === CR) this.afterCr = true
    }
    this.position += chunk.length
    return starts
  }

  // The start a CR at the very end of the file left pending.
  finish(): number[] {
    if (!this.afterCr) return []
    this.afterCr = false
    return [this.position]
  }
}

// One record's fields: commas separate them, double quotes enclose a field
// that holds commas, quotes ("" for one) or line breaks. Fields are trimmed.
export function parseCsvRecord(line: string): string[] {
  let end = line.length
  if (line.charCodeAt(end - 1) === LF) end--
  if (line.charCodeAt(end - 1) === CR) end--
  const cells: string[] = []
  let cell = ''
  let quoted = false
  for (let index = 0; index < end; index++) {
    const character = line[index]
    if (quoted) {
      if (character !== '"') cell += character
      else if (line[index + 1] === '"') {
        cell += '"'
        index++
      } else quoted = false
    } else if (character === '"') quoted = true
    else if (character === ',') {
      cells.push(cell.trim())
      cell = ''
    } else cell += character
  }
  cells.push(cell.trim())
  return cells
}

// The records of `bytes`, which begin at the given offsets into it (the
// last record runs to the end of `bytes`).
export function parseCsvRecords(bytes: Uint8Array, starts: ArrayLike<number>): string[][] {
  const decoder = new TextDecoder('utf-8')
  const rows: string[][] = []
  for (let index = 0; index < starts.length; index++) {
    const end = index + 1 < starts.length ? starts[index + 1] : bytes.length
    rows.push(parseCsvRecord(decoder.decode(bytes.subarray(starts[index], end))))
  }
  return rows
}

export type CsvRequest =
  | { type: 'scan'; bytes: ArrayBuffer; last: boolean }
  | { type: 'parse'; id: number; bytes: ArrayBuffer; starts: Float64Array }

export type CsvReply = { type: 'starts'; starts: Float64Array; last: boolean } | { type: 'rows'; id: number; rows: string[][] }

// What the reader's worker does with each request, in order, for one file.
export function csvRequestHandler(): (request: CsvRequest) => { reply: CsvReply; transfer: Transferable[] } {
  const scanner = new CsvRecordScanner()
  return (request) => {
    if (request.type === 'scan') {
      const found = scanner.feed(new Uint8Array(request.bytes))
      if (request.last) found.push(...scanner.finish())
      const starts = Float64Array.from(found)
      return { reply: { type: 'starts', starts, last: request.last }, transfer: [starts.buffer] }
    }
    return { reply: { type: 'rows', id: request.id, rows: parseCsvRecords(new Uint8Array(request.bytes), request.starts) }, transfer: [] }
  }
}
