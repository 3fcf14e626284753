import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import JSZip from 'jszip'
import type { Worker } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import * as XLSX from 'xlsx'
import { SHOWN } from './support/browser'
import { standInBuilt } from './support/stand-in'
import { openStandInApp, type StandInApp } from './support/stand-in-app'

// The spreadsheet viewer in the built interface (through the knowledge
// page's detail pane, which uses the same viewers as the task page): files
// an agent could have written, read in a worker of their own.

const screenshots = join(fileURLToPath(new URL('../..', import.meta.url)), 'test-results')

let app: StandInApp
const workers: Worker[] = []
const page = () => app.page
const knowledgeDir = () => `${app.standIn.home}/.lumendesk/knowledge`
const detail = () => page().getByTestId('knowledge-detail')

function workbook(rows: unknown[][], sheet = 'Results'): Uint8Array {
  const book = XLSX.utils.book_new()
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(rows), sheet)
  return new Uint8Array(XLSX.write(book, { type: 'array', bookType: 'xlsx' }) as ArrayBuffer)
}

// A workbook whose names, strings and properties are the keys that
// prototype-pollution attacks use.
async function craftedWorkbook(): Promise<Uint8Array> {
  const zip = await JSZip.loadAsync(workbook([['__proto__', 'constructor', 'polluted'], ['{"__proto__":{"polluted":"yes"}}', 'prototype', 'yes']], '__proto__'))
  zip.file(
    'docProps/custom.xml',
    '<?xml version="1.0" encoding="UTF-8"?><Properties xmlns="http://schemas.openxmlformats.org/officeDocument/2006/custom-properties" xmlns:vt="http://schemas.openxmlformats.org/officeDocument/2006/docPropsVTypes">' +
      '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="2" name="__proto__"><vt:lpwstr>yes</vt:lpwstr></property>' +
      '<property fmtid="{D5CDD505-2E9C-101B-9397-08002B2CF9AE}" pid="3" name="polluted"><vt:lpwstr>yes</vt:lpwstr></property></Properties>',
  )
  const types = (await zip.file('[Content_Types].xml')!.async('string')).replace(
    '</Types>',
    '<Override PartName="/docProps/custom.xml" ContentType="application/vnd.openxmlformats-officedocument.custom-properties+xml"/></Types>',
  )
  zip.file('[Content_Types].xml', types)
  const rels = (await zip.file('_rels/.rels')!.async('string')).replace(
    '</Relationships>',
    '<Relationship Id="rIdCustom" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/custom-properties" Target="docProps/custom.xml"/></Relationships>',
  )
  zip.file('_rels/.rels', rels)
  const book = (await zip.file('xl/workbook.xml')!.async('string')).replace(
    '</workbook>',
    '<definedNames><definedName name="__proto__">\'__proto__\'!$A$1</definedName></definedNames></workbook>',
  )
  zip.file('xl/workbook.xml', book)
  return zip.generateAsync({ type: 'uint8array' })
}

function randomBytes(length: number): Uint8Array {
  let seed = 20240611
  return new Uint8Array(length).map(() => {
    seed = (seed * 1103515245 + 12345) % 2 ** 31
    return seed >>> 16
  })
}

async function addSheet(name: string, bytes: Uint8Array) {
  const stored = `${Date.now()}_${name}`
  app.bridge.files.writeBytes(`${knowledgeDir()}/${stored}`, bytes)
  await app.execute('INSERT INTO knowledge_docs (filename, file_type, file_path, file_size, content, content_type) VALUES ($1, $2, $3, $4, $5, $6)', [
    name,
    'application/vnd.openxmlformats-officedocument.spreadsheetml.sheet',
    stored,
    bytes.length,
    '[Excel 表格 - 文本提取功能开发中]',
    'excel',
  ])
}

async function show(name: string) {
  await page().goto(app.server.origin + '/knowledge')
  await page().getByRole('list', { name: '知识库' }).getByRole('button').filter({ hasText: name }).click()
  await expect.poll(() => detail().textContent(), SHOWN).not.toContain('Loading Excel...')
}

describe.skipIf(!standInBuilt())('spreadsheet viewer', () => {
  beforeAll(async () => {
    mkdirSync(screenshots, { recursive: true })
    app = await openStandInApp()
    page().on('worker', (worker) => workers.push(worker))
    app.bridge.files.mkdir(knowledgeDir(), true)
    await addSheet('results.xlsx', workbook([['模型', '准确率'], ['Longformer', 0.91], ['BigBird', 0.89]]))
    await addSheet('crafted.xlsx', await craftedWorkbook())
    await addSheet('random.xlsx', randomBytes(8192))
    const rows: unknown[][] = [['编号', '模型', '数据集', '准确率', '召回率', '备注']]
    for (let index = 1; index <= 5000; index++) rows.push([index, `model-${index}`, 'LongBench', 0.9, 0.8, `第 ${index} 行`])
    await addSheet('thousands.xlsx', workbook(rows))
  })

  afterAll(async () => {
    await app?.close()
  })

  it('draws a workbook read by a worker from our own origin', async () => {
    await show('results.xlsx')
    const table = detail().getByTestId('excel-preview')
    await expect.poll(() => table.locator('thead th').allTextContents(), SHOWN).toEqual(['#', '模型', '准确率'])
    expect(await table.locator('tbody tr').nth(1).locator('td').allTextContents()).toEqual(['3', 'BigBird', '0.89'])
    expect(workers.map((worker) => new URL(worker.url()).origin)).toContain(app.server.origin)
    expect(workers.some((worker) => /spreadsheet\.worker/.test(worker.url()))).toBe(true)
  })

  it('draws only the rows in view of a workbook of thousands of rows', async () => {
    await show('thousands.xlsx')
    const table = detail().getByTestId('excel-preview')
    await expect.poll(() => table.locator('tbody tr[data-row]').first().locator('td').allTextContents(), SHOWN).toEqual([
      '2',
      '1',
      'model-1',
      'LongBench',
      '0.9',
      '0.8',
      '第 1 行',
    ])
    // The first rows show before the rest of the sheet is read.
    await expect.poll(() => table.textContent(), SHOWN).toContain('5001 rows × 6 columns')
    const drawn = () => table.locator('tbody tr[data-row]').count()
    expect(await drawn()).toBeLessThan(100)
    await table.getByTestId('table-scroller').evaluate((scroller) => scroller.scrollTo({ top: scroller.scrollHeight }))
    await expect.poll(() => table.locator('tbody tr[data-row]').last().locator('td').first().textContent(), SHOWN).toBe('5001')
    expect(await drawn()).toBeLessThan(100)
  })

  it('keeps a crafted workbook from touching the objects of the page', async () => {
    await show('crafted.xlsx')
    const polluted = await page().evaluate(() => ({
      polluted: ({} as Record<string, unknown>).polluted,
      prototypeKeys: Object.keys(Object.prototype),
      arrayKeys: Object.keys(Array.prototype),
    }))
    expect(polluted).toEqual({ polluted: undefined, prototypeKeys: [], arrayKeys: [] })
    // It is still shown: the crafted names are plain text.
    await expect.poll(() => detail().getByTestId('excel-preview').locator('thead th').allTextContents(), SHOWN).toEqual([
      '#',
      '__proto__',
      'constructor',
      'polluted',
    ])
  })

  it('refuses random bytes with the viewer error instead of a table', async () => {
    await show('random.xlsx')
    await expect.poll(() => detail().textContent(), SHOWN).toContain('Invalid Excel file: not an .xlsx workbook or a legacy .xls file.')
    expect(await detail().getByTestId('excel-preview').count()).toBe(0)
    expect(await detail().getByRole('button', { name: 'Open in Excel' }).count()).toBe(1)
    await page().screenshot({ path: join(screenshots, 'preview-xlsx-random.png') })
  })
})
