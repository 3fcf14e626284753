// window-test-session: keyring
// Conversations in the real program with the stand-in server beside it: a
// prompt typed on the home page opens the task page, the plan is approved,
// the run streams to its end and its written file shows as a card; a stopped
// answer and a rename come back as they were after a reload, and a run cut
// off by the program's end shows as interrupted after a restart.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { processesWithHome, startProgram, waitForPage } from './program.mjs';
import { signedInProgram, signInWithPhoneCode } from './shell_support.mjs';
import { KEYS, scaled, temporaryHome, waitFor } from './webdriver.mjs';

const ARTIFACTS = process.env.LUMENDESK_ARTIFACTS || join(process.cwd(), 'window-tests');
const TEST_TIMEOUT = scaled(120000);
const INPUT = '描述您的研究任务，或直接提问...';
const PROMPT = '写一份关于稀疏注意力的研究笔记';

const count = (session, selector) => session.execute('return document.querySelectorAll(arguments[0]).length', [selector]);
const DATABASE = 'sqlite:lumendesk.db';

// From the home page to a running execution of the plan; the task's id.
async function startedRun(session, prompt) {
  await session.execute(`history.pushState({}, '', '/'); dispatchEvent(new PopStateEvent('popstate'))`);
  const box = await waitFor(() => session.findElement(`textarea[placeholder="${INPUT}"]`), { timeoutMs: 20000, what: 'the home page\'s input' });
  await session.sendKeys(box, prompt);
  await session.sendKeys(box, KEYS.ENTER);
  const start = await waitFor(
    () => session.execute(`return [...document.querySelectorAll('[data-testid=plan-card] button')].find((button) => button.textContent.trim() === '开始执行') || null`),
    { timeoutMs: 30000, what: 'the plan card\'s start button' },
  );
  await session.execute('arguments[0].click()', [start]);
  return session.execute(`return new URLSearchParams(location.search).get('taskId')`);
}

const streamingText = `const text = [...document.querySelectorAll('[data-testid=assistant-text]')].at(-1);
  return text && text.textContent.includes('Generating') && text.textContent.includes('好的') ? text.textContent : null`;

async function taskStatus(session, taskId) {
  await session.invoke('plugin:sql|load', { db: DATABASE });
  const reply = await session.invoke('plugin:sql|select', { db: DATABASE, query: 'SELECT status FROM tasks WHERE id = $1', values: [taskId] });
  return reply.ok ? reply.value[0]?.status : JSON.stringify(reply.error);
}

function screenshot(name, bytes) {
  mkdirSync(ARTIFACTS, { recursive: true });
  writeFileSync(join(ARTIFACTS, name), bytes);
}

describe('a conversation in the program', () => {
  const suite = signedInProgram();

  test('goes from the home page through the approved plan to a finished task', { timeout: TEST_TIMEOUT }, async (t) => {
    const program = suite.use(t);
    if (!program) return;
    const { session } = program;
    const box = await waitFor(() => session.findElement(`textarea[placeholder="${INPUT}"]`), { timeoutMs: 20000, what: 'the home page\'s input' });
    await session.sendKeys(box, PROMPT);
    await session.sendKeys(box, KEYS.ENTER);
    await waitFor(() => session.execute(`return location.pathname === '/task'`), { timeoutMs: 20000, what: 'the task page' });
    await waitFor(() => session.execute(`return [...document.querySelectorAll('*')].some((node) => node.textContent.includes(arguments[0]) && node.closest('[data-testid=task-main]'))`, [PROMPT]), {
      what: 'the prompt on the task page',
    });

    const start = await waitFor(
      () => session.execute(`return [...document.querySelectorAll('[data-testid=plan-card] button')].find((button) => button.textContent.trim() === '开始执行') || null`),
      { timeoutMs: 30000, what: 'the plan card\'s start button' },
    );
    assert.equal(await session.execute(`return document.querySelectorAll('[data-testid=plan-card] li').length`), 3);
    await session.execute('arguments[0].click()', [start]);

    // The run has ended once its written file shows and nothing runs any more.
    await waitFor(async () => (await count(session, '[data-testid=file-reference-card]')) === 1 && (await count(session, '[data-testid=running-tool]')) === 0, {
      timeoutMs: 60000,
      what: 'the finished run with its file card',
    });
    assert.match(await session.execute(`return document.querySelector('[data-testid=file-reference-card]').textContent`), /\.md/);
    assert.equal(await session.execute(`return [...document.querySelectorAll('[data-testid=plan-card] button')].some((button) => button.textContent.trim() === '开始执行')`), false);
    await waitFor(
      () => session.execute(`const button = [...document.querySelectorAll('button')].find((candidate) => candidate.textContent.trim() === '显示 1 个步骤'); button?.click(); return Boolean(button)`),
      { what: 'the step group' },
    );
    await waitFor(() => session.execute(`const row = document.querySelector('[data-testid=tool-row]'); return row?.dataset.state === 'done' && row.textContent.includes('Write')`), {
      what: 'the finished Write row',
    });

    mkdirSync(ARTIFACTS, { recursive: true });
    writeFileSync(join(ARTIFACTS, 'conversation-finished-task.png'), await session.screenshot());
  });

  test('a stopped answer keeps its text and mark, and a rename adds no message, after a reload', { timeout: TEST_TIMEOUT }, async (t) => {
    const program = suite.use(t);
    if (!program) return;
    const { session } = program;
    const taskId = await startedRun(session, '[scenario:slow] 写一段关于局部注意力的说明');
    await waitFor(() => session.execute(streamingText), { timeoutMs: 30000, what: 'the answer arriving' });
    await session.execute(`document.querySelector('button[aria-label="停止"]').click()`);
    const stopped = await waitFor(
      () => session.execute(`const text = [...document.querySelectorAll('[data-testid=assistant-text]')].at(-1); return text?.querySelector('[data-testid=stopped-mark]') ? text.querySelector('.prose')?.textContent ?? text.textContent : null`),
      { what: 'the stopped mark' },
    );
    const shownText = stopped.replace('已停止', '').trim();

    await session.execute(`document.querySelector('[data-testid=task-title]').click()`);
    const title = await waitFor(() => session.execute(`return document.activeElement instanceof HTMLInputElement ? document.activeElement : null`), {
      what: 'the title field',
    });
    await session.execute(
      `const input = arguments[0]; Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, '新名字'); input.dispatchEvent(new Event('input', { bubbles: true }))`,
      [title],
    );
    // Leaving the field saves the title.
    await session.execute('arguments[0].blur()', [title]);
    await waitFor(() => session.execute(`return document.querySelector('[data-testid=task-title]')?.textContent === '新名字'`), { what: 'the new title' });
    assert.equal(await count(session, '[data-testid=user-message]'), 1);

    await session.refresh();
    await waitForPage(session, '/task');
    const after = await waitFor(
      () => session.execute(`const text = [...document.querySelectorAll('[data-testid=assistant-text]')].at(-1); return text?.querySelector('[data-testid=stopped-mark]') ? text.textContent : null`),
      { what: 'the stopped answer after the reload' },
    );
    assert.ok(after.includes(shownText.slice(0, 12)), `${after} holds ${shownText}`);
    assert.equal(await count(session, '[data-testid=user-message]'), 1, 'the title is no message');
    assert.equal(await session.execute(`return document.querySelector('[data-testid=task-title]')?.textContent`), '新名字');
    assert.equal(await taskStatus(session, taskId), 'stopped');
    screenshot('conversation-stopped-renamed-reloaded.png', await session.screenshot());
  });
});

describe('a run cut off by the program\'s end', () => {
  test('shows as interrupted after a restart', { timeout: TEST_TIMEOUT }, async (t) => {
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
      t.skip('needs the session bus and keyring daemon of isolated-run.sh --keyring');
      return;
    }
    const temporary = temporaryHome();
    try {
      let program = await startProgram({ temporary, language: 'zh-CN' });
      let taskId;
      try {
        await signInWithPhoneCode(program, '13900139001');
        taskId = await startedRun(program.session, '[scenario:slow] 整理长文本注意力的资料');
        await waitFor(() => program.session.execute(streamingText), { timeoutMs: 30000, what: 'the answer arriving' });
        assert.equal(await taskStatus(program.session, taskId), 'running');
        // Gone at once, as when the machine goes down: the page has no
        // moment to record anything, the local server is gone too.
        for (const pid of processesWithHome(temporary.home)) {
          try {
            process.kill(Number(pid), 'SIGKILL');
          } catch {
            // ended meanwhile
          }
        }
      } finally {
        await program.stop().catch(() => {});
      }

      program = await startProgram({ temporary, language: 'zh-CN' });
      try {
        const { session } = program;
        await session.execute(`history.pushState({}, '', '/task?taskId=' + arguments[0]); dispatchEvent(new PopStateEvent('popstate'))`, [taskId]);
        const notice = await waitFor(() => session.execute(`return document.querySelector('[data-testid=run-notice]')?.textContent ?? null`), {
          what: 'the notice of the cut-off run',
        }).catch(async (error) => {
          screenshot('conversation-interrupted-after-restart.png', await session.screenshot());
          throw new Error(`${error.message}; status ${await taskStatus(session, taskId)}; the page shows: ${await session.execute('return document.body.innerText')}`);
        });
        assert.match(notice, /中断/);
        assert.equal(await count(session, '[data-testid=running-tool]'), 0);
        assert.equal(await session.execute(`return Boolean(document.querySelector('button[aria-label="停止"]'))`), false);
        assert.equal(await taskStatus(session, taskId), 'stopped');
        screenshot('conversation-interrupted-after-restart.png', await session.screenshot());
      } finally {
        await program.stop();
      }
    } finally {
      temporary.cleanup();
    }
  });
});
