import JSZip from 'jszip'
import { describe, expect, it, vi } from 'vitest'
import * as XLSX from 'xlsx'
import { MISSING_WORKBOOK, NOT_A_SPREADSHEET, spreadsheetContainer } from './spreadsheet-container'
import { readWorkbook } from './workbook-reader'

describe('readWorkbook', () => {
  function workbookBytes(): Uint8Array {
    const book = XLSX.utils.book_new()
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([['Name', 'Qty'], ['apple', 3], ['pear']]), 'Fruit')
    XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet([]), 'Empty')
    return new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer)
  }

  it('gives every sheet in order with empty cells as empty text', async () => {
    const sheets = await readWorkbook(workbookBytes())
    expect(sheets).toEqual([
      { name: 'Fruit', data: [['Name', 'Qty'], ['apple', 3], ['pear', '']] },
      { name: 'Empty', data: [] },
    ])
  })

  it('repacks an archive the parser rejects and reads it', async () => {
    // Entries written with data descriptors (sizes after the data), as
    // streaming writers do: SheetJS's own zip reader rejects them, JSZip not.
    const source = await JSZip.loadAsync(workbookBytes())
    const streamed = new JSZip()
    for (const entry of Object.values(source.files)) {
      if (!entry.dir) streamed.file(entry.name, await entry.async('uint8array'), { compression: 'STORE' })
    }
    const bytes = await streamed.generateAsync({ type: 'uint8array', streamFiles: true })
    expect(() => XLSX.read(bytes, { type: 'array' })).toThrow()
    const sheets = await readWorkbook(bytes)
    expect(sheets[0].name).toBe('Fruit')
  })

  it('reports the first error when neither read works', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    await expect(readWorkbook(new TextEncoder().encode('PK\x03\x04garbage'))).rejects.toThrow('Unsupported ZIP encryption')
  })
})

describe('spreadsheet containers', () => {
  const bytes = (...values: number[]) => new Uint8Array([...values, ...new Array(16).fill(0)])
  it.each([
    ['an xlsx (ZIP) archive', bytes(0x50, 0x4b, 0x03, 0x04), 'zip'],
    ['an OLE compound file (xls 97-2003)', bytes(0xd0, 0xcf, 0x11, 0xe0, 0xa1, 0xb1, 0x1a, 0xe1), 'compound'],
    ['a BIFF5/8 stream', bytes(0x09, 0x08, 0x10, 0x00, 0x00, 0x06), 'biff'],
    ['a BIFF2 stream', bytes(0x09, 0x00, 0x04, 0x00, 0x02, 0x00), 'biff'],
    ['a BOF record with an absurd length', bytes(0x09, 0x08, 0xff, 0x7f), null],
    ['an empty ZIP end record', bytes(0x50, 0x4b, 0x05, 0x06), null],
    ['random bytes', new Uint8Array([0x8e, 0x13, 0xf2, 0x41, 0x9a, 0x00, 0x7c, 0x55, 0x21, 0xe0]), null],
    ['CSV text', new TextEncoder().encode('name,qty\napple,3\n'), null],
    ['HTML text', new TextEncoder().encode('<table><tr><td>1</td></tr></table>'), null],
    ['nothing', new Uint8Array(), null],
  ])('tells %s', (_name, data, expected) => {
    expect(spreadsheetContainer(data)).toBe(expected)
  })

  it('refuses what is no workbook before the parser sees it', async () => {
    const random = new Uint8Array(4096).map((_, index) => (index * 7919 + 13) % 251)
    await expect(readWorkbook(random)).rejects.toThrow(NOT_A_SPREADSHEET)
    const docx = new JSZip()
    docx.file('[Content_Types].xml', '<Types/>')
    docx.file('word/document.xml', '<w:document/>')
    await expect(readWorkbook(await docx.generateAsync({ type: 'uint8array' }))).rejects.toThrow(MISSING_WORKBOOK)
  })
})
