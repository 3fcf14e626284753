import JSZip from 'jszip'
import * as XLSX from 'xlsx'
import { MISSING_WORKBOOK, NOT_A_SPREADSHEET, spreadsheetContainer } from './spreadsheet-container'
import type { SheetData } from './office-parsers'

// Reads a workbook with SheetJS. It runs inside the spreadsheet worker only
// (spreadsheet.worker.ts): files that agents write are untrusted, and a
// crafted one must not reach the page's own objects.

function sheetsOf(workbook: XLSX.WorkBook): SheetData[] {
  return workbook.SheetNames.map((name) => ({
    name,
    data: XLSX.utils.sheet_to_json<unknown[]>(workbook.Sheets[name], { header: 1, defval: '' }),
  }))
}

// Some writers produce archives SheetJS rejects (odd compression or entry
// order); rewriting every entry into a fresh DEFLATE archive usually fixes it.
// `sheetRows` reads only the first rows of each sheet, which is much quicker
// than the whole of a long one. The rows carry the cells' values, never their
// formatted text or HTML, so neither is made.
export async function readWorkbook(bytes: Uint8Array, sheetRows?: number): Promise<SheetData[]> {
  const options: XLSX.ParsingOptions = { type: 'array', cellText: false, cellHTML: false, ...(sheetRows ? { sheetRows } : {}) }
  const container = spreadsheetContainer(bytes)
  if (!container) throw new Error(NOT_A_SPREADSHEET)
  let zip: JSZip | null = null
  let zipError: unknown = null
  if (container === 'zip') {
    // A ZIP that is no workbook (a .docx renamed, a damaged archive) says so.
    try {
      zip = await JSZip.loadAsync(bytes)
    } catch (error) {
      zipError = error
    }
    if (zip && !zip.file('xl/workbook.xml') && !zip.file('xl/workbook.bin')) throw new Error(MISSING_WORKBOOK)
  }
  try {
    return sheetsOf(XLSX.read(bytes, options))
  } catch (firstError) {
    if (!zip) {
      if (zipError) console.error('[Excel Preview] JSZip fallback also failed:', zipError)
      throw firstError
    }
    try {
      const repacked = new JSZip()
      for (const entry of Object.values(zip.files)) {
        if (entry.dir) continue
        repacked.file(entry.name, await entry.async('uint8array'))
      }
      const fresh = await repacked.generateAsync({ type: 'uint8array', compression: 'DEFLATE', compressionOptions: { level: 6 } })
      return sheetsOf(XLSX.read(fresh, options))
    } catch (fallbackError) {
      console.error('[Excel Preview] JSZip fallback also failed:', fallbackError)
      throw firstError
    }
  }
}
