import { afterAll, beforeAll, describe, expect, it } from 'vitest'
import { SHOWN } from './support/browser'
import { standInBuilt } from './support/stand-in'
import { openStandInApp, type StandInApp } from './support/stand-in-app'

// The left sidebar and the task restore in the built interface against the
// stand-in server: a run left running for another task, the first ten
// tasks, and the row menu's rename and delete.

const INPUT = '描述您的研究任务，或直接提问...'
// The run's last answer names the file it wrote; the page shows it as a
// file card.
const finalAnswer = () => page().getByTestId('file-reference-card')
// A slow run pauses about 750 ms between events; the whole run takes
// half a minute or so.
const SLOW_RUN = { timeout: 90_000, interval: 250 }

let app: StandInApp

const page = () => app.page
const sidebar = () => page().locator('aside[data-sidebar="expanded"]')
const row = (taskId: string) => sidebar().locator(`[data-task-id="${taskId}"]`)
const taskIdInUrl = () => new URL(page().url()).searchParams.get('taskId')
const messageRows = (taskId: string) => Number(app.select('SELECT COUNT(*) AS n FROM messages WHERE task_id = $1', [taskId])[0].n)
const runRequests = (after: number) =>
  app
    .journal()
    .slice(after)
    .filter((entry) => ['/agent', '/agent/plan', '/agent/execute'].includes(entry.path))

async function startFromHome(prompt: string): Promise<string> {
  await page().goto(app.server.origin + '/')
  const box = page().getByPlaceholder(INPUT)
  await box.fill(prompt)
  await box.press('Enter')
  await expect.poll(taskIdInUrl, SHOWN).toBeTruthy()
  return taskIdInUrl()!
}

async function insertTasks(count: number, first = 0) {
  for (let index = first; index < first + count; index += 1) {
    const stamp = `2026-01-01 00:00:${String(index).padStart(2, '0')}`
    await app.execute("INSERT INTO tasks (id, prompt, status, created_at, updated_at) VALUES ($1, $2, 'completed', $3, $3)", [
      `task_${index}`,
      `第 ${index} 个对话`,
      stamp,
    ])
  }
}

async function openRowMenu(taskId: string) {
  await row(taskId).hover()
  await row(taskId).getByRole('button', { name: '更多' }).click()
}

describe.skipIf(!standInBuilt())('left sidebar and task restore against the stand-in server', () => {
  beforeAll(async () => {
    app = await openStandInApp({ LUMENDESK_API_STREAM_DELAY_MS: '30' })
  })

  afterAll(async () => {
    await app?.close()
  })

  it(
    'keeps a run left for another task going, with its dot, and follows it to its end when reopened',
    async () => {
      const other = await startFromHome('[scenario:direct] 你好')
      await expect.poll(() => app.select("SELECT status FROM tasks WHERE id = $1", [other])[0]?.status, SHOWN).toBe('completed')

      const slow = await startFromHome('[scenario:slow] 写一份很长的综述')
      const approve = page().getByTestId('plan-card').getByRole('button', { name: '开始执行' })
      await expect.poll(() => approve.count(), SLOW_RUN).toBe(1)
      await approve.click()
      await expect.poll(() => page().getByTestId('running-tool').count(), SHOWN).toBeGreaterThan(0)
      await expect.poll(() => messageRows(slow), SHOWN).toBeGreaterThan(1)

      await row(other).click()
      await expect.poll(taskIdInUrl, SHOWN).toBe(other)
      await expect.poll(() => row(slow).locator('[data-slot="running-dot"]').count(), SHOWN).toBe(1)
      expect(await row(other).locator('[data-slot="running-dot"]').count()).toBe(0)

      // The run's stream is still read and stored while another task shows,
      // and none of it lands in the task on screen.
      const listed = page().locator('[data-testid="message-list"] > *')
      await expect.poll(() => page().getByTestId('user-message').first().textContent(), SHOWN).toContain('你好')
      const shownHere = await listed.count()
      const stored = messageRows(slow)
      await expect.poll(() => messageRows(slow), SLOW_RUN).toBeGreaterThan(stored)
      expect(await listed.count()).toBe(shownHere)
      expect(await finalAnswer().count()).toBe(0)

      const before = app.journal().length
      await row(slow).click()
      await expect.poll(taskIdInUrl, SHOWN).toBe(slow)
      await expect.poll(() => finalAnswer().count(), SLOW_RUN).toBe(1)
      expect(await finalAnswer().textContent()).toMatch(/notes-.*\.md/)
      await expect.poll(() => page().getByTestId('running-tool').count(), SHOWN).toBe(0)
      await expect.poll(() => row(slow).locator('[data-slot="running-dot"]').count(), SHOWN).toBe(0)
      expect(runRequests(before)).toEqual([])
      expect(app.select('SELECT status FROM tasks WHERE id = $1', [slow])[0].status).toBe('completed')
    },
    180_000,
  )

  it('lists ten tasks without the more row and eleven as the newest ten with it, in both layouts', async () => {
    await app.execute('DELETE FROM tasks')
    await insertTasks(10)
    await page().goto(app.server.origin + '/')
    await expect.poll(() => sidebar().locator('[data-task-id]').count(), SHOWN).toBe(10)
    expect(await sidebar().getByRole('link', { name: '更多' }).count()).toBe(0)
    expect((await sidebar().boundingBox())?.width).toBe(288)

    await insertTasks(1, 10)
    await page().reload()
    await expect.poll(() => sidebar().getByRole('link', { name: '更多' }).count(), SHOWN).toBe(1)
    const shown = await sidebar().locator('[data-task-id]').evaluateAll((rows) => rows.map((item) => item.getAttribute('data-task-id')))
    expect(shown).toEqual(Array.from({ length: 10 }, (_, index) => `task_${10 - index}`))

    await sidebar().getByRole('button', { name: '收起侧栏' }).click()
    const collapsed = page().locator('aside[data-sidebar="collapsed"]')
    expect((await collapsed.boundingBox())?.width).toBe(56)
    await collapsed.getByRole('button', { name: '所有对话' }).hover()
    const panel = collapsed.getByRole('dialog', { name: '所有对话' })
    await expect.poll(() => panel.locator('[data-task-id]').count(), SHOWN).toBe(10)
    expect(await panel.getByRole('link', { name: '更多' }).count()).toBe(1)
    await page().getByRole('button', { name: '展开侧栏' }).click()
    await expect.poll(() => sidebar().count(), SHOWN).toBe(1)
  })

  it('keeps rename disabled for a blank name, stores a trimmed one, and returns home only when the open task is deleted', async () => {
    await app.execute('DELETE FROM tasks')
    await insertTasks(3)
    await page().goto(app.server.origin + '/')
    await row('task_1').click()
    await expect.poll(taskIdInUrl, SHOWN).toBe('task_1')

    await openRowMenu('task_1')
    await page().getByRole('menuitem', { name: '重命名' }).click()
    const dialog = page().getByRole('dialog', { name: '重命名对话' })
    const field = dialog.getByRole('textbox', { name: '重命名对话' })
    const confirm = dialog.getByRole('button', { name: '确认' })
    await field.fill('   ')
    expect(await confirm.isDisabled()).toBe(true)
    await field.press('Enter')
    expect(await dialog.count()).toBe(1)
    await field.fill('  稀疏注意力笔记  ')
    await confirm.click()
    await expect.poll(() => dialog.count(), SHOWN).toBe(0)
    await expect.poll(() => app.select("SELECT prompt FROM tasks WHERE id = 'task_1'")[0].prompt, SHOWN).toBe('稀疏注意力笔记')
    await expect.poll(() => row('task_1').textContent(), SHOWN).toContain('稀疏注意力笔记')

    // Another task deleted: the open one stays.
    await openRowMenu('task_2')
    await page().getByRole('menuitem', { name: '删除' }).click()
    await page().getByRole('dialog', { name: '确定删除这个对话吗？' }).getByRole('button', { name: '删除' }).click()
    await expect.poll(() => row('task_2').count(), SHOWN).toBe(0)
    expect(taskIdInUrl()).toBe('task_1')

    await openRowMenu('task_1')
    await page().getByRole('menuitem', { name: '删除' }).click()
    await page().getByRole('dialog', { name: '确定删除这个对话吗？' }).getByRole('button', { name: '删除' }).click()
    await expect.poll(() => new URL(page().url()).pathname, SHOWN).toBe('/')
    expect(app.select('SELECT id FROM tasks ORDER BY id').map((task) => task.id)).toEqual(['task_0'])
    await expect.poll(() => sidebar().locator('[data-task-id]').count(), SHOWN).toBe(1)
  })
})
