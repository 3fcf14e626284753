// What the spreadsheet viewer accepts, judged by the first bytes: a ZIP
// container (an .xlsx workbook; its parts are checked when it is opened) or
// the binary formats of the older Excel versions (an OLE compound file, or a
// bare BIFF stream that begins with its BOF record). Anything else, text
// included, is refused instead of being read as a table of garbage.

export const NOT_A_SPREADSHEET =
  'Invalid Excel file: not an .xlsx workbook or a legacy .xls file. Please ensure this is a valid spreadsheet.'
export const MISSING_WORKBOOK = 'Invalid XLSX: missing xl/workbook.xml'

export type SpreadsheetContainer = 'zip' | 'compound' | 'biff'

const ZIP = [0x50, 0x4b, 0x03, 0x04]
const COMPOUND_FILE = [0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1]
// BOF record numbers of BIFF2, BIFF3, BIFF4 and BIFF5/8 streams.
const BIFF_BOF = [0x0009, 0x0209, 0x0409, 0x0809]

function startsWith(bytes: Uint8Array, prefix: number[]): boolean {
  return bytes.length >= prefix.length && prefix.every((value, index) => bytes[index] === value)
}

export function spreadsheetContainer(bytes: Uint8Array): SpreadsheetContainer | null {
  if (startsWith(bytes, ZIP)) return 'zip'
  if (startsWith(bytes, COMPOUND_FILE)) return 'compound'
  if (bytes.length >= 8) {
    const record = bytes[0] | (bytes[1] << 8)
    const length = bytes[2] | (bytes[3] << 8)
    if (BIFF_BOF.includes(record) && length >= 4 && length <= 20) return 'biff'
  }
  return null
}
