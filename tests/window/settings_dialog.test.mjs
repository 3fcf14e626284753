// The settings dialog in the real program under Xvfb, with the stand-in
// local API server beside it: every category in light and dark as
// screenshots, the about page's version, and a data backup exported
// through the GTK save dialog before all data is cleared.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { privateBus, probe } from './shell_support.mjs';
import { waitFor } from './webdriver.mjs';

const ARTIFACTS = process.env.LUMENDESK_ARTIFACTS || join(process.cwd(), 'window-tests');
const TEST_TIMEOUT = 180000;
const API = 'http://127.0.0.1:2620';
const CATEGORIES = ['账号', '通用', '决策原则', '工作方式', '工作区', '模型', 'MCP', '技能', '数据', '关于'];

// Page helpers, run inside the window through the driver.
const CLICK = `
  const [text, scope] = arguments;
  const dialogs = [...document.querySelectorAll('[role=dialog]')];
  const root = scope === 'dialog' ? dialogs[0] : scope === 'top' ? dialogs.at(-1) : document;
  const button = root && [...root.querySelectorAll('button')].find((candidate) => candidate.textContent.trim() === text)
    || (root && [...root.querySelectorAll('button')].find((candidate) => candidate.textContent.trim().startsWith(text)));
  if (button) button.click();
  return Boolean(button);`;
const FILL = `
  const [labelText, value] = arguments;
  const label = [...document.querySelectorAll('label')].find((candidate) => candidate.textContent.trim() === labelText);
  const input = label && (label.control || document.getElementById(label.htmlFor));
  if (!input) return false;
  Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  return true;`;

async function click(session, text, scope = 'page') {
  await waitFor(() => session.execute(CLICK, [text, scope]), { timeoutMs: 20000, what: `the button "${text}"` });
}

async function shown(session, text) {
  await waitFor(() => session.execute('return document.body.innerText.includes(arguments[0])', [text]), {
    timeoutMs: 20000,
    what: `the text "${text}"`,
  });
}

async function post(path, body) {
  const response = await fetch(API + path, { method: 'POST', headers: { 'Content-Type': 'application/json' }, body: JSON.stringify(body) });
  return response.json();
}

async function signIn(session, account) {
  await click(session, '使用账号密码登录');
  await waitFor(() => session.execute(FILL, ['账号', account]), { what: 'the account field' });
  await session.execute(FILL, ['密码', 'correct horse']);
  await click(session, '登录账号');
  await waitFor(() => session.execute(`return document.querySelectorAll('[role=dialog]').length === 0`), {
    timeoutMs: 30000,
    what: 'the login dialog to close',
  }).catch(async (error) => {
    throw new Error(`${error.message}; the page shows: ${await session.execute('return document.body.innerText')}`);
  });
}

// Skipped for now: in this build the page's own requests to the local API
// server do not complete inside the real window (the sign-in spins and the
// health check never passes), so the dialog cannot be reached.
const PAGE_REACHES_SERVER = process.env.LUMENDESK_WINDOW_SETTINGS === '1';

describe('settings dialog in the program', { skip: !PAGE_REACHES_SERVER && 'the page cannot reach the local API server in the window yet' }, () => {
  let program;
  let bus;

  before(async () => {
    // A session bus of our own: the accessibility bus for the file chooser,
    // and a quick "no keyring here" for the credential store.
    bus = await privateBus();
    // The interface picks its language from the web view's, which follows these.
    program = await startProgram({
      env: { LANGUAGE: 'zh_CN', LANG: 'zh_CN.UTF-8', DBUS_SESSION_BUS_ADDRESS: bus.address },
      prepare: (home) => mkdirSync(join(home, 'Downloads'), { recursive: true }),
    });
  });

  after(async () => {
    await program?.stop();
    bus?.stop();
  });

  test('shows every category in light and dark, the version, and exports a backup through the GTK dialog', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home, env } = program;
    const account = `reader${Date.now()}`;
    await waitFor(async () => (await post('/ny-orvane/auth/register', { account, password: 'correct horse', client_app: 'lumendesk' }).catch(() => null))?.code === 0, {
      timeoutMs: 30000,
      what: 'the account to be registered with the stand-in server',
    });
    mkdirSync(ARTIFACTS, { recursive: true });
    await signIn(session, account);
    writeFileSync(join(ARTIFACTS, 'settings-signed-in.png'), await session.screenshot());
    await click(session, '设置');

    for (const mode of ['浅色', '深色']) {
      await click(session, '通用', 'dialog');
      await click(session, mode, 'dialog');
      for (const [index, category] of CATEGORIES.entries()) {
        await click(session, category, 'dialog');
        await waitFor(
          () => session.execute(`return document.querySelector('[data-testid=settings-page-title]')?.textContent === arguments[0]`, [category]),
          { what: `the page "${category}"` },
        );
        await new Promise((resolve) => setTimeout(resolve, 400));
        const name = `settings-${mode === '浅色' ? 'light' : 'dark'}-${String(index + 1).padStart(2, '0')}.png`;
        writeFileSync(join(ARTIFACTS, name), await session.screenshot());
      }
    }
    await click(session, '关于', 'dialog');
    await waitFor(() => session.execute(`return document.querySelector('[data-testid=app-version]')?.textContent === '1.6.16'`), {
      what: 'the version 1.6.16',
    });

    await click(session, '数据', 'dialog');
    await click(session, '导出', 'dialog');
    const pid = String(program.pid());
    await waitFor(
      async () => {
        for (const label of ['保存(S)', '保存', 'Save']) {
          try {
            await probe(env, 'press', pid, label);
            return true;
          } catch {
            // another label, or the dialog is not up yet
          }
        }
        return false;
      },
      { timeoutMs: 30000, what: 'the save dialog' },
    );
    const downloads = join(home, 'Downloads');
    const file = await waitFor(() => readdirSync(downloads).find((name) => /^lumendesk-backup-\d{4}-\d{2}-\d{2}\.json$/.test(name)), {
      timeoutMs: 20000,
      what: 'the backup file',
    });
    const backup = JSON.parse(readFileSync(join(downloads, file), 'utf8'));
    assert.equal(backup.version, 1);
    assert.equal(backup.settings.theme, 'dark');
    assert.ok(!('nyOrvaneSession' in backup.settings));

    await click(session, '清除', 'dialog');
    await click(session, '全部清除', 'top');
    await shown(session, '确定继续吗？');
    await waitFor(
      () =>
        session.execute(
          `const dialogs = [...document.querySelectorAll('[role=dialog]')];
           const button = [...dialogs.at(-1).querySelectorAll('button')].find((candidate) => candidate.textContent.trim() === '清除');
           if (button) button.click();
           return Boolean(button);`,
        ),
      { what: 'the confirm button' },
    );
    await shown(session, '使用账号密码登录');
    assert.ok(existsSync(join(downloads, file)), 'the backup outlives the clearing');
  });
});
