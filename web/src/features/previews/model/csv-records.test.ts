import { describe, expect, it } from 'vitest'
import { CsvRecordScanner, parseCsvRecords } from './csv-records'
import { CsvTable, memorySource } from './csv-table'

const bytes = (text: string) => new TextEncoder().encode(text)

// The records of `data` when it arrives in pieces cut at `cuts`.
function records(data: Uint8Array, cuts: number[]): string[][] {
  const scanner = new CsvRecordScanner()
  const starts: number[] = []
  let from = 0
  for (const cut of [...cuts, data.length]) {
    starts.push(...scanner.feed(data.subarray(from, cut)))
    from = cut
  }
  starts.push(...scanner.finish())
  // A start at the very end begins no record.
  if (starts.at(-1) === data.length) starts.pop()
  return parseCsvRecords(data, starts)
}

describe('CSV records found chunk by chunk', () => {
  it.each([
    ['LF', 'a,b\n1,2\n', [['a', 'b'], ['1', '2']]],
    ['CR LF, no final line break', 'a,b\r\n1,2', [['a', 'b'], ['1', '2']]],
    ['CR alone', 'a,b\r1,2\r', [['a', 'b'], ['1', '2']]],
    ['a byte-order mark', '\ufeff名称,值\n甲,1\n', [['名称', '值'], ['甲', '1']]],
    ['line breaks and quotes inside quotes', 'note,n\n"line one\r\nline two, ""quoted""",3\n', [['note', 'n'], ['line one\r\nline two, "quoted"', '3']]],
    ['an empty line kept as a row', 'a\n\nb\n', [['a'], [''], ['b']]],
  ])('%s, however the chunks are cut', (_name, text, expected) => {
    const data = bytes(text)
    expect(records(data, [])).toEqual(expected)
    for (let cut = 1; cut < data.length; cut++) expect(records(data, [cut])).toEqual(expected)
    expect(records(data, Array.from({ length: data.length - 1 }, (_, index) => index + 1))).toEqual(expected)
  })
})

describe('a CSV table read in pieces', () => {
  it('counts rows as it reads, then knows them all, and reads any row back by its range', async () => {
    const lines = ['编号,名称,说明']
    for (let index = 1; index <= 20_000; index++) lines.push(index === 7 ? '7,"多行\n说明","a ""b"""' : `${index},名称${index},说明文字`)
    const data = bytes(lines.join('\n') + '\n')
    const reads: [number, number][] = []
    const source = memorySource(data)
    const table = new CsvTable({ size: source.size, read: (offset, length) => (reads.push([offset, length]), source.read(offset, length)) })
    const seen: boolean[] = []
    table.subscribe(() => seen.push(table.state().counting))
    await expect.poll(() => table.state().counting, { timeout: 5000 }).toBe(false)
    expect(table.state()).toMatchObject({ rows: 20_000, header: ['编号', '名称', '说明'], error: null })
    // The first piece is small and comes first; no read holds the whole file.
    expect(reads[0]).toEqual([0, 64 * 1024])
    expect(Math.max(...reads.map(([, length]) => length))).toBeLessThan(data.length)

    expect(table.row(6)).toBeUndefined()
    await expect.poll(() => table.row(6), { timeout: 5000 }).toEqual(['7', '多行\n说明', 'a "b"'])
    await expect.poll(() => table.row(19_999), { timeout: 5000 }).toEqual(['20000', '名称20000', '说明文字'])
    expect(seen).toContain(false)
    table.dispose()
  })
})
