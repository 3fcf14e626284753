import { mkdirSync } from 'node:fs'
import { join } from 'node:path'
import { fileURLToPath } from 'node:url'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { settingsRows, SHOWN } from './support/browser'
import { standInBuilt } from './support/stand-in'
import { openStandInApp, type StandInApp } from './support/stand-in-app'

// The task page, the skills page, the settings' current choices and the PDF
// viewer in the built interface against the stand-in server. Most tasks are
// written into the page's database as a run leaves them, so each case opens
// exactly the history it is about.

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const screenshots = join(webDir, 'test-results')

let app: StandInApp
let home: string

const page = () => app.page
const sidebar = () => page().locator('aside[data-sidebar="expanded"]')
const preview = () => page().getByTestId('preview-panel')

type Row = { type: string; content?: string; tool_name?: string; tool_input?: unknown; tool_use_id?: string; tool_output?: string }

async function seedTask(id: string, prompt: string, status: string, rows: Row[], sessionId: string | null = null) {
  await app.execute('INSERT INTO tasks (id, prompt, status, session_id, created_at, updated_at) VALUES ($1, $2, $3, $4, $5, $5)', [
    id,
    prompt,
    status,
    sessionId,
    '2026-03-01 10:00:00',
  ])
  for (const row of rows) {
    await app.execute('INSERT INTO messages (task_id, type, content, tool_name, tool_input, tool_use_id, tool_output) VALUES ($1, $2, $3, $4, $5, $6, $7)', [
      id,
      row.type,
      row.content ?? null,
      row.tool_name ?? null,
      row.tool_input === undefined ? null : JSON.stringify(row.tool_input),
      row.tool_use_id ?? null,
      row.tool_output ?? null,
    ])
  }
}

async function openTask(id: string) {
  await page().goto(`${app.server.origin}/task?taskId=${id}`)
  await expect.poll(() => page().getByTestId('message-area').count(), SHOWN).toBe(1)
  await expect.poll(() => page().getByText('加载中...').count(), SHOWN).toBe(0)
}

async function inBothThemes(name: string, ready: () => Promise<unknown> = async () => undefined) {
  for (const scheme of ['light', 'dark'] as const) {
    await page().emulateMedia({ colorScheme: scheme })
    await expect.poll(() => page().evaluate(() => document.documentElement.classList.contains('dark')), SHOWN).toBe(scheme === 'dark')
    await ready()
    await page().screenshot({ path: join(screenshots, `${name}-${scheme}.png`) })
  }
  await page().emulateMedia({ colorScheme: 'light' })
}

// A PDF of `pages` pages, each with one line of text naming its page.
function samplePdf(pages: string[]): Uint8Array {
  const objects: string[] = ['<< /Type /Catalog /Pages 2 0 R >>', '']
  const kids: string[] = []
  const font = 3 + pages.length * 2
  pages.forEach((text, index) => {
    const pageObject = 3 + index * 2
    const stream = `BT /F1 24 Tf 72 700 Td (${text}) Tj ET`
    kids.push(`${pageObject} 0 R`)
    objects.push(`<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Contents ${pageObject + 1} 0 R /Resources << /Font << /F1 ${font} 0 R >> >> >>`)
    objects.push(`<< /Length ${stream.length} >>\nstream\n${stream}\nendstream`)
  })
  objects[1] = `<< /Type /Pages /Kids [${kids.join(' ')}] /Count ${pages.length} >>`
  objects.push('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>')
  let pdf = '%PDF-1.4\n'
  const offsets: number[] = []
  objects.forEach((body, index) => {
    offsets.push(pdf.length)
    pdf += `${index + 1} 0 obj\n${body}\nendobj\n`
  })
  const xref = pdf.length
  pdf += `xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`
  for (const offset of offsets) pdf += `${String(offset).padStart(10, '0')} 00000 n \n`
  pdf += `trailer\n<< /Size ${objects.length + 1} /Root 1 0 R >>\nstartxref\n${xref}\n%%EOF\n`
  return new TextEncoder().encode(pdf)
}

const writeCall = (id: string, path: string): Row[] => [
  { type: 'tool_use', tool_name: 'Write', tool_input: { file_path: path, content: 'x' }, tool_use_id: id },
  { type: 'tool_result', tool_use_id: id, tool_output: 'File written' },
]

describe.skipIf(!standInBuilt())('task page flows against the stand-in server', () => {
  beforeAll(async () => {
    mkdirSync(screenshots, { recursive: true })
    app = await openStandInApp({ LUMENDESK_API_STREAM_DELAY_MS: '20' })
    home = app.standIn.home
  })

  afterAll(async () => {
    await app?.close()
  })

  it('quotes a written file into the reply bar and shows the sidebar for written files alone', async () => {
    const folder = `${home}/research/notes`
    const rows = [{ type: 'user', content: '写一组笔记' }, ...Array.from({ length: 11 }, (_, index) => writeCall(`w${index}`, `${folder}/note-${index}.md`)).flat()]
    await seedTask('task_written', '写一组笔记', 'completed', rows)
    await openTask('task_written')
    await expect.poll(() => page().getByTestId('right-sidebar').getAttribute('aria-hidden'), SHOWN).toBe('false')

    const entry = page().getByTestId('artifact-list').locator('li').filter({ hasText: 'note-0.md' })
    await entry.getByRole('button', { name: '在对话中引用' }).click()
    const chip = page().getByTestId('attachment-chip')
    await expect.poll(() => chip.count(), SHOWN).toBe(1)
    expect(await chip.textContent()).toContain('note-0.md')
  })

  it('stops the live preview of the task it leaves', async () => {
    await seedTask('task_left', '第一个', 'completed', [{ type: 'user', content: '第一个' }])
    await seedTask('task_opened', '第二个', 'completed', [{ type: 'user', content: '第二个' }])
    await openTask('task_left')
    const before = app.journal().length
    await sidebar().locator('[data-task-id="task_opened"]').click()
    await expect.poll(() => new URL(page().url()).searchParams.get('taskId'), SHOWN).toBe('task_opened')
    await expect
      .poll(() => app.journal().slice(before).filter((entry) => entry.method === 'POST' && entry.path === '/preview/stop').map((entry) => entry.body?.taskId), SHOWN)
      .toEqual(['task_left'])
  })

  it('restores a task whose approved plan was still running as ended, never offering the plan again', async () => {
    const plan = { id: 'plan-7', goal: '整理资料', steps: [{ id: 's1', description: '收集论文', status: 'pending' }, { id: 's2', description: '写综述', status: 'pending' }] }
    await seedTask(
      'task_midrun',
      '整理稀疏注意力的资料',
      'running',
      [
        { type: 'user', content: '整理稀疏注意力的资料' },
        { type: 'plan', content: JSON.stringify(plan) },
        { type: 'plan', content: JSON.stringify(plan) },
        { type: 'tool_use', tool_name: 'WebSearch', tool_input: { query: 'sparse attention' }, tool_use_id: 'q1' },
      ],
      'sess-midrun',
    )
    const before = app.journal().length
    await openTask('task_midrun')
    await expect.poll(() => page().getByTestId('plan-card').count(), SHOWN).toBeGreaterThan(0)
    expect(await page().getByRole('button', { name: '开始执行' }).count()).toBe(0)
    expect(await page().getByPlaceholder('回复...').isDisabled()).toBe(false)
    await inBothThemes('task-restored-midrun')
    expect(app.journal().slice(before).filter((entry) => entry.path.startsWith('/agent'))).toEqual([])
  })

  it('marks a stopped answer and shows the code span it left open as text; code blocks stay apart; long words wrap', async () => {
    const longWord = 'x'.repeat(400)
    await seedTask('task_stopped', longWord, 'stopped', [
      { type: 'user', content: longWord },
      { type: 'text', content: '结果保存到: /data/out/report.md\n\n```python\nprint(1)\n```\n\n```css\n/* comment */\nbody {}\n```' },
      { type: 'text', content: '下一步运行 `npm inst' },
    ])
    await openTask('task_stopped')
    const texts = page().getByTestId('assistant-text')
    await expect.poll(() => texts.count(), SHOWN).toBe(2)

    const blocks = await texts.first().locator('pre').allTextContents()
    expect(blocks.map((block) => block.trim())).toEqual(['print(1)', '/* comment */\nbody {}'])
    expect(await texts.first().getByTestId('file-reference-card').count()).toBe(1)

    const stopped = texts.nth(1)
    expect(await stopped.getByTestId('stopped-mark').textContent()).toBe('已停止')
    expect(await stopped.locator('code').count()).toBe(0)
    expect(await stopped.textContent()).toContain('下一步运行 `npm inst')
    expect(await texts.first().getByTestId('stopped-mark').count()).toBe(0)

    const area = page().getByTestId('message-area')
    expect(await area.evaluate((element) => element.scrollWidth - element.clientWidth)).toBe(0)
  })

  it('opens a long stopped answer at its first lines, then has all of it: its end closed as stopped, its copy', async () => {
    const lines = Array.from({ length: 3000 }, (_, index) => `- Line ${index + 1}: $x_{${index + 1}}$`)
    await seedTask('task_long', '长列表', 'stopped', [
      { type: 'user', content: '长列表' },
      { type: 'text', content: `${lines.join('\n')}\n\n最后运行 \`npm inst` },
    ])
    await openTask('task_long')
    const answer = page().getByTestId('assistant-text')
    await expect.poll(() => answer.getByText('Line 1:', { exact: false }).first().isVisible(), SHOWN).toBe(true)
    await expect.poll(() => answer.getByRole('button', { name: '复制' }).count(), SHOWN).toBe(1)
    const area = page().getByTestId('message-area')
    const end = answer.getByText('最后运行 `npm inst', { exact: true })
    await expect
      .poll(async () => {
        await area.evaluate((box) => (box.scrollTop = box.scrollHeight))
        return end.count()
      }, { ...SHOWN, timeout: 60_000 })
      .toBe(1)
    expect(await end.locator('code').count()).toBe(0)
    expect(await answer.getByTestId('stopped-mark').count()).toBe(1)
  })

  it('gives the skills page the task sidebar, with its way back', async () => {
    await page().goto(`${app.server.origin}/skills`)
    await expect.poll(() => sidebar().locator('[data-task-id]').count(), SHOWN).toBeGreaterThan(0)
    expect(await sidebar().locator('[data-task-id="task_written"]').count()).toBe(1)
    await inBothThemes('skills-page')
    await sidebar().locator('[data-task-id="task_written"]').click()
    await expect.poll(() => new URL(page().url()).searchParams.get('taskId'), SHOWN).toBe('task_written')
  })

  it('runs on the default model the settings show, and choosing it stores it', async () => {
    await page().goto(`${app.server.origin}/`)
    const selector = page().getByRole('combobox').filter({ hasText: 'lumen-text' })
    await expect.poll(() => selector.count(), SHOWN).toBe(1)
    expect(await page().getByText('Select model...').count()).toBe(0)

    const before = app.journal().length
    const box = page().getByPlaceholder('描述您的研究任务，或直接提问...')
    await box.fill('[scenario:direct] 你好')
    await box.press('Enter')
    const runBody = () => app.journal().slice(before).find((entry) => entry.path.startsWith('/agent'))?.body
    await expect.poll(runBody, SHOWN).toBeTruthy()
    expect((runBody()!.genTextConfig as { model?: string } | undefined)?.model).toBe('lumen-text')

    expect(settingsRows(app.bridge).genTextModel ?? '').toBe('')
    await page().getByRole('button', { name: '设置' }).click()
    const dialog = page().getByRole('dialog', { name: '设置' })
    await dialog.getByRole('button', { name: '模型', exact: true }).click()
    const select = dialog.getByRole('combobox', { name: '默认对话模型' })
    await expect.poll(() => select.textContent(), SHOWN).toBe('Lumen Text (lumen-text)')
    await select.click()
    await page().getByRole('option', { name: 'Lumen Text (lumen-text)' }).click()
    await expect.poll(() => settingsRows(app.bridge).genTextModel, SHOWN).toBe('lumen-text')
    await page().keyboard.press('Escape')
  })

  it('draws a PDF in the app with a text layer, page navigation, zoom and search', async () => {
    const path = `${home}/.lumendesk/sessions/pdf-session/survey.pdf`
    app.bridge.files.mkdir(path.slice(0, path.lastIndexOf('/')), true)
    app.bridge.files.writeBytes(path, samplePdf(['Sparse attention survey', 'Longformer results', 'Closing remarks']))
    await seedTask('task_pdf', '写一份综述', 'completed', [{ type: 'user', content: '写一份综述' }, ...writeCall('p1', path)])
    await openTask('task_pdf')
    await page().getByTestId('artifact-list').getByRole('button', { name: 'survey.pdf', exact: true }).click()

    const viewer = preview().getByTestId('pdf-preview')
    const textLayer = viewer.getByTestId('pdf-text-layer')
    await expect.poll(() => textLayer.textContent(), SHOWN).toContain('Sparse attention survey')
    expect(await viewer.getByTestId('pdf-page-count').textContent()).toContain('3')
    // Something was drawn: the canvas is not blank.
    const inked = () =>
      viewer.locator('canvas').evaluate((canvas: HTMLCanvasElement) => {
        const data = canvas.getContext('2d')!.getImageData(0, 0, canvas.width, canvas.height).data
        let dark = 0
        for (let index = 0; index < data.length; index += 4) if (data[index] < 128) dark += 1
        return dark
      })
    await expect.poll(inked, SHOWN).toBeGreaterThan(100)
    await inBothThemes('preview-pdf')

    await viewer.getByRole('button', { name: '下一页' }).click()
    await expect.poll(() => textLayer.textContent(), SHOWN).toContain('Longformer results')
    const width = async () => (await viewer.getByTestId('pdf-page').boundingBox())?.width ?? 0
    const fitted = await width()
    await viewer.getByRole('button', { name: '放大' }).click()
    await expect.poll(width, SHOWN).toBeGreaterThan(fitted * 1.2)

    await viewer.getByRole('searchbox', { name: '在文档中搜索' }).fill('closing')
    await viewer.getByRole('searchbox', { name: '在文档中搜索' }).press('Enter')
    await expect.poll(() => viewer.locator('mark.lumen-pdf-match').allTextContents(), SHOWN).toEqual(['Closing'])
    expect(await viewer.getByRole('textbox', { name: '页码' }).inputValue()).toBe('3')
    expect(await viewer.getByTestId('pdf-matches').textContent()).toBe('在 1 页中找到')
    expect(await viewer.getByRole('button', { name: 'Open in System App' }).count()).toBe(1)
  })

  it('opens a CSV of megabytes with only the rows in view drawn, and says how many there are', async () => {
    const path = `${home}/.lumendesk/sessions/csv-session/measurements.csv`
    app.bridge.files.mkdir(path.slice(0, path.lastIndexOf('/')), true)
    const lines = ['编号,模型,准确率,备注']
    for (let index = 1; index <= 60_000; index++) lines.push(`${index},model-${index},0.${String(index % 1000).padStart(3, '0')},"长文本, 第 ${index} 行"`)
    const text = lines.join('\r\n') + '\r\n'
    expect(text.length).toBeGreaterThan(2 * 1024 * 1024)
    app.bridge.files.writeText(path, text)
    await seedTask('task_csv', '整理测量数据', 'completed', [{ type: 'user', content: '整理测量数据' }, ...writeCall('c1', path)])
    await openTask('task_csv')
    // A table alone is no document for review: the sidebar opens on request.
    await page().getByTitle('Show sidebar').click()
    await page().getByTestId('artifact-list').getByRole('button', { name: 'measurements.csv', exact: true }).click()

    const table = preview().getByTestId('csv-preview')
    await expect.poll(() => table.locator('thead th').allTextContents(), SHOWN).toEqual(['编号', '模型', '准确率', '备注'])
    await expect.poll(() => table.getByTestId('table-footer').textContent(), SHOWN).toBe('共 60,000 行')
    await expect.poll(() => table.locator('tbody tr[data-row]').first().locator('td').allTextContents(), SHOWN).toEqual(['1', 'model-1', '0.001', '长文本, 第 1 行'])
    const drawn = () => table.locator('tbody tr[data-row]').count()
    expect(await drawn()).toBeLessThan(100)
    await page().screenshot({ path: join(screenshots, 'preview-csv-large.png') })

    // At the end, the last rows are drawn in place of the first.
    await table.getByTestId('table-scroller').evaluate((scroller) => scroller.scrollTo({ top: scroller.scrollHeight }))
    await expect.poll(() => table.locator('tbody tr[data-row]').last().locator('td').first().textContent(), SHOWN).toBe('60000')
    expect(await drawn()).toBeLessThan(100)
    expect(await table.locator('tbody tr[data-row="0"]').count()).toBe(0)
  })

  it('outlines the current appearance and background in the accent colour', async () => {
    await page().goto(`${app.server.origin}/`)
    await page().getByRole('button', { name: '设置' }).click()
    const dialog = page().getByRole('dialog', { name: '设置' })
    await dialog.getByRole('button', { name: '通用', exact: true }).click()
    const tile = (label: string) => dialog.getByRole('button', { name: label, exact: true })
    for (const [label, scheme] of [['浅色', 'light'], ['深色', 'dark']] as const) {
      await tile(label).click()
      await expect.poll(() => tile(label).getAttribute('aria-pressed'), SHOWN).toBe('true')
      // Borders change with a short transition: read them once it is over.
      const colours = () => dialog.evaluate((element) => {
        const probe = document.createElement('span')
        probe.style.color = 'var(--primary)'
        element.append(probe)
        const primary = getComputedStyle(probe).color
        probe.remove()
        const border = (button: Element) => getComputedStyle(button).borderTopColor
        const pressed = [...element.querySelectorAll('button[aria-pressed="true"]')].filter((button) => getComputedStyle(button).borderTopWidth === '2px')
        return { primary, current: pressed.map(border) }
      })
      // The appearance tile and the background tile that are current.
      await expect
        .poll(async () => {
          const { primary, current } = await colours()
          return current.length === 2 && current.every((colour) => colour === primary)
        }, SHOWN)
        .toBe(true)
      await dialog.getByText('外观', { exact: true }).scrollIntoViewIfNeeded()
      await page().screenshot({ path: join(screenshots, `settings-appearance-${scheme}.png`) })
    }
    // Back to the system's scheme.
    await tile('跟随系统').click()
    await expect.poll(() => tile('跟随系统').getAttribute('aria-pressed'), SHOWN).toBe('true')
    await page().keyboard.press('Escape')
  })
})
