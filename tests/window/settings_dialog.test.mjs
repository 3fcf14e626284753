// window-test-session: keyring
// The settings dialog in the real program under Xvfb, with the stand-in
// local API server beside it: every category in light and dark as
// screenshots, the about page's version, and a data backup exported
// through the GTK save dialog, all data cleared, and the backup imported
// through the GTK open dialog.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { clickButton as click, OWN_ORIGIN, setPageLanguage, startProgram, textShown as shown, waitForPage } from './program.mjs';
import { openInChooser, pressInDialog, signInWithPhoneCode, xdotool } from './shell_support.mjs';
import { scaled, sleep, waitFor } from './webdriver.mjs';

const ARTIFACTS = process.env.LUMENDESK_ARTIFACTS || join(process.cwd(), 'window-tests');
const TEST_TIMEOUT = scaled(180000);
const CATEGORIES = ['账号', '通用', '决策原则', '工作方式', '工作区', '模型', 'MCP', '技能', '数据', '关于'];

// The session bus (with the keyring the sign-in stores its session in, and
// the accessibility bus the file chooser is driven over) of isolated-run.sh.
const HAS_SESSION_BUS = Boolean(process.env.DBUS_SESSION_BUS_ADDRESS);

// The sidebar's profile button (named for the settings) opens the settings.
async function openSettings(session) {
  await session.navigate(`${OWN_ORIGIN}/knowledge`);
  await waitForPage(session, '/knowledge');
  await click(session, '设置');
}

const isDark = (session) => session.execute(`return document.documentElement.classList.contains('dark')`);

describe('settings dialog in the program', { skip: !HAS_SESSION_BUS && 'needs the session bus and keyring daemon of isolated-run.sh --keyring' }, () => {
  let program;

  before(async () => {
    program = await startProgram({
      language: 'zh-CN',
      prepare: (home) => mkdirSync(join(home, 'Downloads'), { recursive: true }),
    });
  });

  after(async () => {
    await program?.stop();
  });

  test('shows every category in light and dark, the version, and round-trips a backup through the GTK dialogs', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home, env } = program;
    mkdirSync(ARTIFACTS, { recursive: true });
    await signInWithPhoneCode(program);
    writeFileSync(join(ARTIFACTS, 'settings-signed-in.png'), await session.screenshot());
    await openSettings(session);

    for (const mode of ['浅色', '深色']) {
      await click(session, '通用', 'dialog');
      await click(session, mode, 'dialog');
      for (const [index, category] of CATEGORIES.entries()) {
        await click(session, category, 'dialog');
        await waitFor(
          () => session.execute(`return document.querySelector('[data-testid=settings-page-title]')?.textContent === arguments[0]`, [category]),
          { what: `the page "${category}"` },
        );
        await sleep(400);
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
    await pressInDialog(env, pid, ['Save', '保存(S)', '保存']);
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
    assert.equal(await isDark(session), false, 'the clearing reset the theme');

    // Back in, the backup read through the GTK open dialog brings the dark theme back.
    await setPageLanguage(session, 'zh-CN');
    await signInWithPhoneCode(program, undefined, { home: false });
    await openSettings(session);
    await click(session, '数据', 'dialog');
    await click(session, '导入', 'dialog');
    // The chooser opens on its recent files, which list the backup just saved.
    await openInChooser(env, pid, file);
    await waitFor(() => isDark(session), { timeoutMs: 20000, what: 'the imported dark theme' });
  });

  test('writes the backup into a folder outside home and the temporary folder that the user picks', { timeout: TEST_TIMEOUT }, async () => {
    const { session } = program;
    // Outside every folder the file system's scope admits.
    const folder = mkdtempSync('/var/tmp/lumendesk-export-');
    const target = join(folder, 'backup-test.json');
    try {
      await openSettings(session);
      await click(session, '数据', 'dialog');
      await click(session, '导出', 'dialog');
      const pid = String(program.pid());
      // The save dialog is the program's second window; its name field has
      // the focus and takes a whole path.
      const visibleWindows = () => {
        try {
          return xdotool('search', '--onlyvisible', '--pid', pid, '--name', '.*').split('\n').filter(Boolean);
        } catch {
          return []; // xdotool exits 1 when none is found
        }
      };
      const dialog = await waitFor(() => {
        const windows = visibleWindows();
        return windows.length > 1 ? windows.at(-1) : null;
      }, { timeoutMs: 20000, intervalMs: 200, what: 'the save dialog' });
      const written = () => existsSync(target) && readFileSync(target, 'utf8').length > 0;
      // On a loaded machine the dialog can show before its name field takes
      // keys, and the location pop-up can take the Return: type again while
      // the dialog is still up and nothing was written.
      for (let attempt = 1; ; attempt++) {
        xdotool('windowfocus', '--sync', dialog);
        xdotool('key', '--clearmodifiers', 'ctrl+a');
        xdotool('type', '--delay', '5', target);
        xdotool('key', 'Return');
        try {
          await waitFor(written, { timeoutMs: 10000, what: 'the backup in the picked folder' });
          break;
        } catch (error) {
          if (!visibleWindows().includes(dialog)) {
            // The dialog took the path: the write is only slow.
            await waitFor(written, { timeoutMs: 20000, what: 'the backup in the picked folder' });
            break;
          }
          if (attempt === 3) throw error;
        }
      }
      assert.equal(JSON.parse(readFileSync(target, 'utf8')).version, 1);
      writeFileSync(join(ARTIFACTS, 'settings-export-outside-home.png'), await session.screenshot());
      const page = await session.execute('return document.body.innerText');
      assert.ok(!page.includes('forbidden path') && !page.includes('程序不能使用'), page);
    } finally {
      rmSync(folder, { recursive: true, force: true });
    }
  });
});
