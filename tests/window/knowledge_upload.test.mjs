// window-test-session: keyring
// The knowledge page in the real program under Xvfb: files given to its
// file input land in ~/.lumendesk/knowledge with their rows in
// knowledge_docs of lumendesk.db; a row written by hand reaches nothing outside that
// folder; screenshots of the sidebar in both layouts and of the page.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { clickButton as click, OWN_ORIGIN, startProgram, textShown as shown, waitForPage } from './program.mjs';
import { signInWithPhoneCode } from './shell_support.mjs';
import { scaled, sleep, waitFor } from './webdriver.mjs';

const ARTIFACTS = process.env.LUMENDESK_ARTIFACTS || join(process.cwd(), 'window-tests');
const TEST_TIMEOUT = scaled(180000);
const HAS_SESSION_BUS = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);
const FILES = { 'notes.md': '# 稀疏注意力\n要点一\n', 'summary.txt': '第一阶段的总结\n' };

// The web view's picture follows its page after a painted frame or two.
async function settle(session) {
  await session.executeAsync('requestAnimationFrame(() => requestAnimationFrame(() => done(true)))', [], { timeoutMs: 5000 });
  await sleep(300);
}

const sqlite = (database, query) => execFileSync('sqlite3', ['-readonly', '-separator', '|', database, query], { encoding: 'utf8' }).trim();

describe('knowledge uploads in the program', { skip: !HAS_SESSION_BUS && 'needs the session bus of isolated-run.sh --keyring' }, () => {
  let program;
  let sources;

  before(async () => {
    program = await startProgram({
      language: 'zh-CN',
      prepare: (home) => {
        sources = join(home, 'Documents');
        mkdirSync(sources, { recursive: true });
        for (const [name, text] of Object.entries(FILES)) writeFileSync(join(sources, name), text);
        mkdirSync(join(home, '.ssh'), { recursive: true });
        writeFileSync(join(home, '.ssh', 'id_rsa'), 'PRIVATE KEY');
      },
    });
  });

  after(async () => {
    await program?.stop();
  });

  test('stores chosen files and their rows, keeps files outside the folder, and shows both sidebar layouts', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    mkdirSync(ARTIFACTS, { recursive: true });
    await signInWithPhoneCode(program);
    await settle(session);
    writeFileSync(join(ARTIFACTS, 'sidebar-expanded.png'), await session.screenshot());

    await session.navigate(`${OWN_ORIGIN}/knowledge`);
    await waitForPage(session, '/knowledge');
    await shown(session, '还没有文档，可以添加文件、文件夹或链接。');
    // Under WebDriver the web view answers a file input's chooser itself
    // with the files sent to the input; no GTK dialog opens for it.
    const input = await session.findElement('input[data-testid="knowledge-files"]');
    await session.sendKeys(input, Object.keys(FILES).map((name) => join(sources, name)).join('\n'));
    await shown(session, '成功添加 2 个文件');

    const folder = join(home, '.lumendesk', 'knowledge');
    const stored = readdirSync(folder).sort();
    assert.deepEqual(
      stored.map((name) => name.replace(/^\d+_/, '')),
      Object.keys(FILES).sort(),
    );
    for (const name of stored) assert.equal(readFileSync(join(folder, name), 'utf8'), FILES[name.replace(/^\d+_/, '')]);
    // The database sits in the per-user configuration folder.
    const database = join(home, '.config', 'com.quorvanta.lumendesk', 'lumendesk.db');
    const rows = sqlite(database, 'SELECT filename, file_path, content_type FROM knowledge_docs ORDER BY filename').split('\n');
    assert.deepEqual(
      rows.map((row) => row.split('|')),
      stored.map((name) => [name.replace(/^\d+_/, ''), name, 'text']).sort((a, b) => a[0].localeCompare(b[0])),
    );

    // Picked in the list, the document shows its text.
    await click(session, 'notes.md');
    await shown(session, '要点一');
    await settle(session);
    writeFileSync(join(ARTIFACTS, 'knowledge-page.png'), await session.screenshot());

    // A row written by hand names a file outside the folder.
    for (const [command, args] of [
      ['plugin:sql|load', { db: 'sqlite:lumendesk.db' }],
      [
        'plugin:sql|execute',
        {
          db: 'sqlite:lumendesk.db',
          query: "INSERT INTO knowledge_docs (filename, file_type, file_path, file_size, content, content_type) VALUES ('crafted', 'text/plain', '../../.ssh/id_rsa', 11, 'x', 'text')",
          values: [],
        },
      ],
    ]) {
      const reply = await session.invoke(command, args);
      assert.ok(reply.ok, `${command}: ${JSON.stringify(reply.error)}`);
    }
    await session.refresh();
    await waitForPage(session, '/knowledge');
    await shown(session, 'crafted');
    await waitFor(
      () =>
        session.execute(`const row = [...document.querySelectorAll('[role=button]')].find((item) => item.textContent.startsWith('crafted'));
          const remove = row?.querySelector('[aria-label="删除"]');
          if (remove) remove.click();
          return Boolean(remove);`),
      { what: 'the delete button of the crafted row' },
    );
    await waitFor(() => sqlite(database, "SELECT COUNT(*) FROM knowledge_docs WHERE filename = 'crafted'") === '0', { what: 'the crafted row to go' });
    assert.equal(readFileSync(join(home, '.ssh', 'id_rsa'), 'utf8'), 'PRIVATE KEY');
    assert.equal(readdirSync(folder).length, 2);
    assert.ok(existsSync(join(folder, stored[0])));

    await waitFor(() => session.execute(`const button = document.querySelector('[aria-label="收起侧栏"]'); button?.click(); return Boolean(button);`), {
      what: 'the collapse button',
    });
    await waitFor(() => session.execute(`return document.querySelector('aside[data-sidebar="collapsed"]')?.getBoundingClientRect().width === 56`), {
      what: 'the collapsed sidebar',
    });
    await settle(session);
    writeFileSync(join(ARTIFACTS, 'sidebar-collapsed.png'), await session.screenshot());
  });

  test('shows a failed link fetch whole inside the dialog', { timeout: TEST_TIMEOUT }, async () => {
    const { session } = program;
    // Nothing listens on the discard port; the reason names the whole
    // address, one unbroken run longer than the dialog is wide.
    const address = `http://127.0.0.1:9/download?token=${'a1b2c3d4e5'.repeat(12)}`;
    await session.navigate(`${OWN_ORIGIN}/knowledge`);
    await waitForPage(session, '/knowledge');
    await click(session, '添加链接');
    await waitFor(
      () =>
        session.execute(
          `const input = document.querySelector('[role=dialog] input[placeholder="https://"]');
           if (!input) return false;
           Object.getOwnPropertyDescriptor(HTMLInputElement.prototype, 'value').set.call(input, arguments[0]);
           input.dispatchEvent(new Event('input', { bubbles: true }));
           return true;`,
          [address],
        ),
      { what: 'the address field' },
    );
    await click(session, '获取', 'dialog');
    const shown = await waitFor(
      () =>
        session.execute(`const alert = document.querySelector('[role=dialog] [role=alert]');
          if (!alert) return null;
          const [box, dialog] = [alert.getBoundingClientRect(), alert.closest('[role=dialog]').getBoundingClientRect()];
          return { text: alert.textContent, inside: box.right <= dialog.right && dialog.right <= innerWidth && alert.scrollWidth <= alert.clientWidth };`),
      { what: 'the fetch error' },
    );
    assert.ok(shown.text.startsWith(`无法获取网页信息：Failed to fetch ${address}: `), shown.text);
    assert.equal(shown.inside, true);
    await settle(session);
    writeFileSync(join(ARTIFACTS, 'knowledge-link-error.png'), await session.screenshot());
  });
});
