// window-test-session: keyring
// One conversation in the real program with the stand-in server beside it:
// a prompt typed on the home page opens the task page, the plan is approved,
// the run streams to its end and its written file shows as a card.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { signInWithPhoneCode } from './shell_support.mjs';
import { KEYS, scaled, waitFor } from './webdriver.mjs';

const ARTIFACTS = process.env.LUMENDESK_ARTIFACTS || join(process.cwd(), 'window-tests');
const TEST_TIMEOUT = scaled(120000);
const INPUT = '描述您的研究任务，或直接提问...';
const PROMPT = '写一份关于稀疏注意力的研究笔记';

const count = (session, selector) => session.execute('return document.querySelectorAll(arguments[0]).length', [selector]);

describe('a conversation in the program', () => {
  let program;

  before(async () => {
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) return;
    program = await startProgram({ language: 'zh-CN' });
    await signInWithPhoneCode(program, '13900139000');
  });

  after(async () => {
    await program?.stop();
  });

  test('goes from the home page through the approved plan to a finished task', { timeout: TEST_TIMEOUT }, async (t) => {
    if (!program) {
      t.skip('needs the session bus and keyring daemon of isolated-run.sh --keyring');
      return;
    }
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
});
