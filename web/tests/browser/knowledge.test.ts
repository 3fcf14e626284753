import { mkdirSync, mkdtempSync, rmSync, writeFileSync } from 'node:fs'
import { createServer, type Server } from 'node:http'
import type { AddressInfo } from 'node:net'
import { tmpdir } from 'node:os'
import { join } from 'node:path'
import { afterAll, beforeAll, describe, expect, it, onTestFinished } from 'vitest'
import { putSetting, SHOWN } from './support/browser'
import { standInBuilt } from './support/stand-in'
import { openStandInApp, type StandInApp } from './support/stand-in-app'

// The knowledge page in the built interface against the stand-in server:
// files and a folder uploaded into the data folder's knowledge folder,
// links described through the server's page metadata, search, delete, and
// rows written by hand that must not reach files outside the folder.

let app: StandInApp
let sources: string
let site: Server
let siteOrigin: string

const page = () => app.page
const knowledgeDir = () => `${app.standIn.home}/.lumendesk/knowledge`
const docList = () => page().getByRole('list', { name: '知识库' })
const docRow = (name: string) => docList().getByRole('button').filter({ hasText: name })
const storedFiles = () =>
  app.bridge.files
    .list(knowledgeDir())
    .map((entry) => entry.name.replace(/^\d+_/, ''))
    .sort()
const docs = () => app.select('SELECT filename, file_path, content_type FROM knowledge_docs ORDER BY id')

async function openKnowledgePage() {
  await page().goto(app.server.origin + '/knowledge')
  await page().getByRole('heading', { name: '知识库' }).waitFor({ timeout: SHOWN.timeout })
}

async function deleteDoc(name: string) {
  await docRow(name).hover()
  await docRow(name).getByRole('button', { name: '删除' }).click()
  await expect.poll(() => docRow(name).count(), SHOWN).toBe(0)
}

describe.skipIf(!standInBuilt())('knowledge base against the stand-in server', () => {
  beforeAll(async () => {
    app = await openStandInApp()
    sources = mkdtempSync(join(tmpdir(), 'lumendesk-knowledge-'))
    writeFileSync(join(sources, 'notes.md'), '# 稀疏注意力\n要点一')
    writeFileSync(join(sources, 'paper.pdf'), '%PDF-1.4\n%%EOF\n')
    mkdirSync(join(sources, 'project'))
    writeFileSync(join(sources, 'project', 'plan.txt'), '第一阶段')
    writeFileSync(join(sources, 'project', 'data.csv'), 'a,b\n1,2\n')
    site = createServer((_request, response) => {
      response.writeHead(200, { 'Content-Type': 'text/html; charset=utf-8' })
      response.end('<html><head><title>稀疏注意力综述 &amp; 笔记</title><meta name="description" content="一篇关于稀疏注意力的综述"></head><body>x</body></html>')
    })
    await new Promise<void>((resolve) => site.listen(0, '127.0.0.1', resolve))
    siteOrigin = `http://127.0.0.1:${(site.address() as AddressInfo).port}`
  })

  afterAll(async () => {
    await app?.close()
    if (site) await new Promise<void>((resolve) => site.close(() => resolve()))
    if (sources) rmSync(sources, { recursive: true, force: true })
  })

  it('adds files and a folder, finds them by name and deletes them with their stored files', async () => {
    await openKnowledgePage()
    await expect.poll(() => page().getByText('还没有文档，可以添加文件、文件夹或链接。').count(), SHOWN).toBe(1)

    await page().getByTestId('knowledge-files').setInputFiles([join(sources, 'notes.md'), join(sources, 'paper.pdf')])
    await expect.poll(() => page().getByRole('status').textContent(), SHOWN).toBe('成功添加 2 个文件')
    await page().getByTestId('knowledge-folder').setInputFiles(join(sources, 'project'))
    await expect.poll(() => page().getByRole('status').textContent(), SHOWN).toBe('成功添加 2 个文件')
    await expect.poll(() => docList().getByRole('button').filter({ hasText: /\S/ }).count(), SHOWN).toBeGreaterThanOrEqual(4)

    // The folder's files keep their place in the stored name, as one name.
    expect(storedFiles()).toEqual(['notes.md', 'paper.pdf', 'project_data.csv', 'project_plan.txt'])
    expect(docs().map((doc) => `${doc.filename} ${doc.content_type}`).sort()).toEqual(['data.csv text', 'notes.md text', 'paper.pdf pdf', 'plan.txt text'])

    await docRow('notes.md').click()
    await expect.poll(() => page().getByTestId('knowledge-detail').textContent(), SHOWN).toContain('要点一')
    expect(await page().getByTestId('knowledge-detail').getAttribute('data-path')).toMatch(new RegExp(`^${knowledgeDir()}/\\d+_notes\\.md$`))

    const search = page().getByPlaceholder('搜索')
    await search.fill('PLAN')
    await expect.poll(() => docRow('plan.txt').count(), SHOWN).toBe(1)
    expect(await docRow('notes.md').count()).toBe(0)
    await search.fill('不存在')
    await expect.poll(() => page().getByText('没有匹配的文档').count(), SHOWN).toBe(1)
    await search.fill('')

    await deleteDoc('notes.md')
    await deleteDoc('plan.txt')
    expect(storedFiles()).toEqual(['paper.pdf', 'project_data.csv'])
    expect(docs().map((doc) => doc.filename).sort()).toEqual(['data.csv', 'paper.pdf'])
  })

  it('adds a link described by the page it names, and deletes it without touching a file', async () => {
    await openKnowledgePage()
    await page().getByRole('button', { name: '添加链接' }).click()
    const dialog = page().getByRole('dialog', { name: '添加链接' })
    await dialog.getByPlaceholder('https://').fill(`${siteOrigin}/review`)
    await dialog.getByRole('button', { name: '获取' }).click()
    await expect.poll(() => dialog.getByPlaceholder('网页标题').inputValue(), SHOWN).toBe('稀疏注意力综述 & 笔记')
    expect(await dialog.getByPlaceholder('简短描述（可选）').inputValue()).toBe('一篇关于稀疏注意力的综述')
    expect(app.journal().some((entry) => entry.path === '/files/fetch-metadata')).toBe(true)
    await dialog.getByRole('button', { name: '添加' }).click()
    await expect.poll(() => dialog.count(), SHOWN).toBe(0)

    await docRow('稀疏注意力综述 & 笔记').click()
    await expect.poll(() => page().getByTestId('knowledge-detail').textContent(), SHOWN).toContain('一篇关于稀疏注意力的综述')
    expect(docs().find((doc) => doc.content_type === 'link')?.file_path).toBe(`${siteOrigin}/review`)

    // A script address is no link.
    await page().getByRole('button', { name: '添加链接' }).click()
    await dialog.getByPlaceholder('https://').fill('javascript:alert(1)')
    await dialog.getByPlaceholder('网页标题').fill('看起来无害')
    await dialog.getByRole('button', { name: '添加' }).click()
    await page().waitForTimeout(300)
    expect(docs().filter((doc) => doc.content_type === 'link')).toHaveLength(1)
    await dialog.getByRole('button', { name: '取消' }).click()

    const before = storedFiles()
    await deleteDoc('稀疏注意力综述 & 笔记')
    expect(storedFiles()).toEqual(before)
  })

  // Nothing listens on the discard port, so the server's reason names the
  // whole address, one unbroken run longer than the dialog is wide.
  const unreachable = `http://127.0.0.1:9/download?token=${'a1b2c3d4e5'.repeat(12)}`
  it.each([
    ['zh-CN', '知识库', '添加链接', '获取', `无法获取网页信息：Failed to fetch ${unreachable}: `],
    ['en-US', 'Knowledge Base', 'Add link', 'Fetch', `Could not read the page's information: Failed to fetch ${unreachable}: `],
  ])('shows a failed fetch whole inside the dialog (%s)', async (language, heading, addLink, fetch, reason) => {
    await putSetting(app.bridge, 'language', language)
    onTestFinished(() => putSetting(app.bridge, 'language', 'zh-CN'))
    await page().goto(app.server.origin + '/knowledge')
    await page().getByRole('heading', { name: heading }).waitFor({ timeout: SHOWN.timeout })
    await page().getByRole('button', { name: addLink }).click()
    const dialog = page().getByRole('dialog', { name: addLink })
    await dialog.getByPlaceholder('https://').fill(unreachable)
    await dialog.getByRole('button', { name: fetch }).click()
    const alert = dialog.getByRole('alert')
    await expect.poll(() => alert.count(), SHOWN).toBe(1)
    expect(await alert.textContent()).toContain(reason)
    const [box, frame] = [await alert.boundingBox(), await dialog.boundingBox()]
    expect(box!.x + box!.width).toBeLessThanOrEqual(frame!.x + frame!.width)
    expect(frame!.x + frame!.width).toBeLessThanOrEqual(page().viewportSize()!.width)
    // Every line of the text lies inside its box: none is cut at the side.
    expect(await alert.evaluate((element) => element.scrollWidth <= element.clientWidth)).toBe(true)
  })

  it('deletes nothing outside the knowledge folder for rows written by hand', async () => {
    const home = app.standIn.home
    const secret = `${home}/.ssh/id_rsa`
    app.bridge.files.mkdir(`${home}/.ssh`, true)
    app.bridge.files.writeText(secret, 'PRIVATE KEY')
    app.bridge.files.writeText(`${knowledgeDir()}/keep.md`, 'kept')
    const crafted: [string, string, string][] = [
      ['crafted upload', '../../.ssh/id_rsa', 'text'],
      ['crafted absolute', secret, 'text'],
      ['crafted link to a file', `${knowledgeDir()}/keep.md`, 'link'],
      ['crafted link by name', 'keep.md', 'link'],
    ]
    for (const [filename, filePath, kind] of crafted) {
      await app.execute('INSERT INTO knowledge_docs (filename, file_type, file_path, file_size, content, content_type) VALUES ($1, $2, $3, 4, $4, $5)', [
        filename,
        'text/plain',
        filePath,
        'x',
        kind,
      ])
    }
    await openKnowledgePage()
    for (const [filename] of crafted) await deleteDoc(filename)

    expect(docs().filter((doc) => String(doc.filename).startsWith('crafted'))).toEqual([])
    expect(app.bridge.files.readText(secret)).toBe('PRIVATE KEY')
    expect(app.bridge.files.readText(`${knowledgeDir()}/keep.md`)).toBe('kept')
  })
})

