import { closeSync, existsSync, ftruncateSync, mkdirSync, openSync, readFileSync, statSync, writeFileSync } from 'node:fs'
import { join, normalize } from 'node:path'
import { fileURLToPath } from 'node:url'
import type { Page } from 'playwright-core'
import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import type { FakeBridge } from '../../src/test/fake-bridge'
import { createBridge, openSession, SHOWN, type Session } from './support/browser'
import { standInBuilt, startStandIn, type StandIn } from './support/stand-in'
import { signInWithSmsCode } from './support/stand-in-app'
import { startStaticServer, type StaticServer } from './support/static-server'

// The right sidebar and the previews after scripted runs that write office,
// web and text files into the task's session folder, in the built interface
// against the stand-in server. The page's file-system facility reads the
// server's disk, so the viewers open the very files the run wrote.

const webDir = fileURLToPath(new URL('../..', import.meta.url))
const screenshots = join(webDir, 'test-results')
const INPUT = '描述您的研究任务，或直接提问...'
const TREE_TEXT_LIMIT = 10 * 1024 * 1024
const PREVIEW_SIZE_LIMIT = 50 * 1024 * 1024

let server: StaticServer
let standIn: StandIn
let session: Session
let bridge: FakeBridge

const page = (): Page => session.page
const sidebar = () => page().getByTestId('right-sidebar-sections')
const preview = () => page().getByTestId('preview-panel')
const artifactNames = () => page().getByTestId('artifact-list').locator('li').evaluateAll((items) => items.map((item) => item.textContent?.trim()))

// A file of `size` bytes that takes no room on disk.
function sparseFile(path: string, size: number) {
  const handle = openSync(path, 'w')
  ftruncateSync(handle, size)
  closeSync(handle)
}

// The facility's stat and read answer from the server's disk for paths in
// its home folder, and from the fake file system for everything else.
function readThroughDisk(fake: FakeBridge, home: string) {
  const onDisk = (path: unknown): string | null => {
    if (typeof path !== 'string') return null
    const normalized = normalize(path)
    return normalized.startsWith(home + '/') && existsSync(normalized) ? normalized : null
  }
  fake.override('plugin:fs|stat', ({ path }) => {
    const real = onDisk(path)
    if (!real) return fake.files.stat(fake.files.checked(path))
    const info = statSync(real)
    return { isFile: info.isFile(), isDirectory: info.isDirectory(), isSymlink: false, size: info.size, mtime: info.mtimeMs }
  })
  fake.override('plugin:fs|read_file', ({ path }) => {
    const real = onDisk(path)
    if (!real) return Buffer.from(fake.files.readBytes(fake.files.checked(path))).toString('base64')
    return readFileSync(real).toString('base64')
  })
}

function signIn() {
  return signInWithSmsCode(page(), server.origin, standIn)
}

async function finishedTask(prompt: string) {
  await page().goto(server.origin + '/')
  const box = page().getByPlaceholder(INPUT)
  await box.fill(prompt)
  await box.press('Enter')
  await expect.poll(() => new URL(page().url()).pathname, SHOWN).toBe('/task')
  const start = page().getByTestId('plan-card').getByRole('button', { name: '开始执行' })
  await expect.poll(() => start.count(), SHOWN).toBe(1)
  await start.click()
  await expect.poll(() => page().getByPlaceholder('回复...').isDisabled(), SHOWN).toBe(false)
  await expect.poll(() => page().getByTestId('running-tool').count(), SHOWN).toBe(0)
  await expect.poll(() => page().getByTestId('right-sidebar').getAttribute('aria-hidden'), SHOWN).toBe('false')
}

async function open(name: string) {
  await page().getByTestId('artifact-list').getByRole('button', { name, exact: true }).click()
  await expect.poll(() => preview().getByTestId('artifact-preview').locator('span').first().textContent(), SHOWN).toBe(name)
}

describe.skipIf(!standInBuilt())('artifact previews after scripted runs', () => {
  beforeAll(async () => {
    mkdirSync(screenshots, { recursive: true })
    server = await startStaticServer(join(webDir, 'dist'))
    standIn = await startStandIn({ pageOrigin: server.origin, env: { LUMENDESK_API_STREAM_DELAY_MS: '10' } })
    // A used skill's folder with one file just over each size limit.
    const skill = join(standIn.home, '.lumendesk', 'skills', 'report-writer')
    mkdirSync(skill, { recursive: true })
    writeFileSync(join(skill, 'SKILL.md'), '---\nname: report-writer\n---\n\n# Report writer\n\nWrites research reports.\n')
    sparseFile(join(skill, 'big-notes.txt'), TREE_TEXT_LIMIT + 1)
    sparseFile(join(skill, 'scan.png'), PREVIEW_SIZE_LIMIT + 1)

    bridge = await createBridge(standIn.home)
    readThroughDisk(bridge, standIn.home)
    session = await openSession({ locale: 'zh-CN', bridge, signedIn: false, forwardApiTo: standIn.origin })
    await session.page.route(/^http:\/\/localhost:2620\/agent(\/|$)/, (route) =>
      route.continue({ url: route.request().url().replace('http://localhost:2620', standIn.origin) }),
    )
    await signIn()
  })

  afterAll(async () => {
    await session?.close()
    await standIn?.stop()
    await server?.close()
  })

  it('lists each document once and previews paragraphs, slides with their picture, sheets and front matter', async () => {
    await finishedTask('[scenario:files] 整理稀疏注意力的资料')
    // notes.md is written twice and report.docx named by the script and the
    // last text; the table and the page are not documents for review.
    await expect.poll(artifactNames, SHOWN).toEqual(['notes.md', 'report.docx', 'slides.pptx', 'data.xlsx', 'paper.pdf'])

    await open('report.docx')
    const docx = preview().getByTestId('docx-preview')
    await expect.poll(() => docx.getByRole('heading', { level: 1 }).textContent(), SHOWN).toBe('稀疏注意力研究报告')
    const bold = docx.locator('p.font-bold')
    expect(await bold.textContent()).toBe('核心结论：局部窗口加全局标记在长文本上最稳定。')
    expect(await docx.textContent()).toContain('3 paragraphs')
    await page().screenshot({ path: join(screenshots, 'preview-docx.png') })

    await open('slides.pptx')
    const pptx = preview().getByTestId('pptx-preview')
    await expect.poll(() => pptx.textContent(), SHOWN).toContain('稀疏注意力概览')
    expect(await pptx.textContent()).toContain('1 / 2')
    expect(await pptx.textContent()).toContain('长文本评测')
    await pptx.getByRole('button', { name: '下一张幻灯片' }).click()
    // A still picture is drawn on a canvas, which lets go of its pixels the
    // moment the preview closes.
    const picture = pptx.getByRole('img', { name: '注意力热图' })
    await expect.poll(() => picture.evaluate((canvas: HTMLCanvasElement) => canvas.tagName === 'CANVAS' && canvas.width), SHOWN).toBe(160)
    const drawn = await picture.elementHandle()
    expect(await pptx.textContent()).toContain('2 / 2')
    await page().screenshot({ path: join(screenshots, 'preview-pptx.png') })

    await open('data.xlsx')
    const xlsx = preview().getByTestId('excel-preview')
    await expect.poll(() => xlsx.getByRole('tab').allTextContents(), SHOWN).toEqual(['实验结果', '参数设置'])
    expect(await xlsx.locator('thead th').allTextContents()).toEqual(['#', '模型', '准确率', '显存'])
    expect(await xlsx.locator('tbody tr').first().locator('td').allTextContents()).toEqual(['2', 'Longformer', '0.91', '12'])
    expect(await drawn?.evaluate((canvas: HTMLCanvasElement) => [canvas.isConnected, canvas.width, canvas.height])).toEqual([false, 0, 0])
    await xlsx.getByRole('tab', { name: '参数设置' }).click()
    expect(await xlsx.getByRole('tab', { name: '参数设置' }).getAttribute('aria-selected')).toBe('true')
    expect(await xlsx.locator('tbody').textContent()).toContain('全局标记')
    expect(await xlsx.textContent()).toContain('3 rows × 2 columns')
    await page().screenshot({ path: join(screenshots, 'preview-xlsx.png') })

    await open('notes.md')
    const rows = preview().getByTestId('front-matter').locator('tr')
    await expect.poll(() => rows.count(), SHOWN).toBe(3)
    expect(await rows.evaluateAll((all) => all.map((row) => [...row.querySelectorAll('td')].map((cell) => cell.textContent)))).toEqual([
      ['title', '稀疏注意力笔记'],
      ['author', '研究助手'],
      ['status', '定稿'],
    ])
    expect(await preview().getByTestId('markdown-preview').textContent()).not.toContain('---')
    await page().screenshot({ path: join(screenshots, 'preview-markdown.png') })
  })

  it('marks tree files over the text limit and the preview limit as too large', async () => {
    const skills = page().getByRole('button', { name: '技能', exact: true })
    // Closed at first, with nothing of its tree showing.
    const body = skills.locator('xpath=following-sibling::*[1]')
    expect(await body.evaluate((element) => element.getBoundingClientRect().height)).toBe(0)
    await skills.click()
    await expect.poll(() => body.evaluate((element) => element.getBoundingClientRect().height), SHOWN).toBeGreaterThan(0)
    await sidebar().getByRole('button', { name: 'report-writer' }).click()
    await sidebar().getByRole('button', { name: 'SKILL.md' }).click()
    await expect.poll(() => preview().getByTestId('markdown-preview').textContent(), SHOWN).toContain('Writes research reports.')

    const cases = [
      { file: 'big-notes.txt', size: 'File size: 10.0 MB' },
      { file: 'scan.png', size: 'File size: 50.0 MB' },
    ]
    for (const { file, size } of cases) {
      await sidebar().getByRole('button', { name: file }).click()
      const view = preview().getByTestId('file-too-large')
      await expect.poll(() => view.textContent(), SHOWN).toContain(file)
      expect(await view.textContent()).toContain(size)
      expect(await view.textContent()).toContain('This file is too large to preview in the app.')
      await page().screenshot({ path: join(screenshots, `preview-too-large-${file}.png`) })
    }
  })

  it('shows a table and a page whose script reaches neither its parent nor the bridge', async () => {
    await finishedTask('[scenario:pages] 做一个演示页')
    // Nothing reviewable: the written files, each once.
    await expect.poll(artifactNames, SHOWN).toEqual(['table.csv', 'page.html'])

    await open('table.csv')
    const table = preview().getByTestId('csv-preview')
    await expect.poll(() => table.locator('th').allTextContents(), SHOWN).toEqual(['模型', '说明', '得分'])
    expect(await table.locator('tbody tr').first().locator('td').allTextContents()).toEqual(['a', 'b,c', 'd'])
    expect(await table.locator('tbody tr').nth(1).locator('td').allTextContents()).toEqual(['Longformer', '局部窗口, 全局标记', '0.91'])

    const before = bridge.calls.length
    await open('page.html')
    const frame = preview().getByTestId('html-preview')
    expect(await frame.getAttribute('sandbox')).toBe('allow-scripts')
    const inside = frame.contentFrame()
    await expect.poll(() => inside.locator('#bridge-access').textContent(), SHOWN).toBe('bridge: unavailable')
    expect(await inside.locator('#parent-access').textContent()).toBe('parent: blocked (SecurityError)')
    expect(bridge.calls.slice(before).map((call) => call.command)).not.toContain('set_always_on_top')
    await page().screenshot({ path: join(screenshots, 'preview-html.png') })
  })
})
