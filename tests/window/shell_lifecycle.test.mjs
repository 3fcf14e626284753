// window-test-session: private-network
// The program's setup sequence, close confirmation, tray, single instance and
// navigation guard, with a fake local API server beside an installed copy of
// the program. Native dialogs are answered through the accessibility bus and
// the tray through its D-Bus menu, both on a session bus of the test's own
// (Xvfb has no status-notifier host, so the icon itself never shows).
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { existsSync, readFileSync, statSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { OWN_ORIGIN, PROGRAM, startProgram, waitForPage } from './program.mjs';
import {
  CLOSE_DIALOG_TITLE,
  coverWindow,
  events,
  installFakeDefaultPrograms,
  installedProgram,
  logRecords,
  privateBus,
  probe,
  processesRunning,
} from './shell_support.mjs';
import { scaled, sleep, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(90000);
// The fake server neither listens nor ends: the port stays free for others.
const SERVER_SCRIPT = 'out fake server up\nwait';

let bus;
before(async () => {
  bus = await privateBus();
});
after(() => bus?.stop());

async function start({ withServer = true, withTrayIcon = true, prepare } = {}) {
  const install = installedProgram({ withServer, withTrayIcon });
  const program = await startProgram({
    env: { LUMENDESK_PROGRAM: install.program, DBUS_SESSION_BUS_ADDRESS: bus.address, FAKE_API_SERVER_SCRIPT: SERVER_SCRIPT },
    prepare,
  });
  const stop = program.stop.bind(program);
  program.install = install;
  program.stop = async () => {
    await stop();
    install.cleanup();
  };
  // The setup sequence has run once its last step is visible.
  await waitFor(() => events(program.home).includes(withServer ? 'sidecar.setup_complete' : 'sidecar.command_failed_location'), {
    timeoutMs: 20000,
    what: 'the setup sequence',
  });
  return program;
}

async function dialogCount(program) {
  return Number(await probe(program.env, 'count', String(program.pid()), CLOSE_DIALOG_TITLE));
}

describe('setup sequence', () => {
  test('logs "setup.started" first and a manifest of the files written', { timeout: TEST_TIMEOUT }, async () => {
    const program = await start();
    try {
      const records = logRecords(program.home);
      assert.deepEqual(records[0] && [records[0].module, records[0].event, records[0].level], ['DesktopApp', 'setup.started', 'info']);
      const logs = join(program.home, '.lumendesk', 'logs');
      const manifest = JSON.parse(readFileSync(join(logs, 'manifest.json'), 'utf8'));
      const listed = JSON.stringify(manifest);
      // The logger's records carry a module and an event; the registry's
      // transaction log beside them is not the logger's and is not listed.
      const written = records.filter((record) => record.module && record.event).map((record) => record.file);
      for (const file of new Set(written).add('app.log')) {
        if (file !== 'debug.log') assert.ok(listed.includes(file), `manifest lists ${file}: ${listed}`);
      }
      assert.ok(existsSync(join(program.home, '.lumendesk', 'AGENTS.md')), 'prompt documents seeded');
    } finally {
      await program.stop();
    }
  });
});

describe('application icon', () => {
  test('without an icon file beside it the program starts; the window and the tray show the compiled-in icon', { timeout: TEST_TIMEOUT }, async () => {
    const program = await start({ withTrayIcon: false });
    try {
      const pid = String(program.pid());
      assert.ok(!existsSync(join(program.install.folder, 'resources', 'icons')), 'no icon file in the installed copy');
      const images = (await probe(program.env, 'icon', pid)).split('\n').map((line) => line.split(' ').map(Number));
      assert.ok(images.some(([width, height, visible]) => width === 256 && height === 256 && visible > 0), `_NET_WM_ICON: ${JSON.stringify(images)}`);

      await waitFor(async () => (await probe(program.env, 'tray-present', pid)) === 'yes', { what: 'the tray icon on the bus' });
      const [name, folder] = (await probe(program.env, 'tray-icon', pid)).split('\n');
      assert.equal(folder, join(program.env.XDG_RUNTIME_DIR, 'lumendesk-tray'));
      const file = join(folder, `${name}.png`);
      assert.deepEqual(readFileSync(file), readFileSync(join(dirname(PROGRAM), 'resources', 'icons', 'lumendesk.png')), 'the tray shows the compiled-in image');
      assert.equal(statSync(folder).mode & 0o777, 0o700);
      assert.equal(statSync(file).mode & 0o777, 0o600);
      assert.equal(program.exitCode(), undefined, 'still running');
    } finally {
      await program.stop();
    }
  });
});

describe('close confirmation', () => {
  test('"取消" keeps the program running; "退出程序" exits 0 after the server clean-up', { timeout: TEST_TIMEOUT }, async () => {
    const program = await start();
    try {
      const pid = String(program.pid());
      const servers = processesRunning(program.install.server);
      assert.equal(servers.length, 1, 'the fake server runs');

      await probe(program.env, 'close-main', pid);
      await waitFor(async () => (await dialogCount(program)) === 1, { what: 'the close confirmation' });
      await probe(program.env, 'press', pid, '取消');
      await waitFor(async () => (await dialogCount(program)) === 0, { what: 'the dialog to close' });
      await sleep(500);
      assert.equal(program.exitCode(), undefined, 'still running');
      assert.equal(await program.session.url(), `${OWN_ORIGIN}/`, 'the window still shows the page');

      // Closed without a choice: nothing happens either.
      await probe(program.env, 'close-main', pid);
      await waitFor(async () => (await dialogCount(program)) === 1, { what: 'the close confirmation again' });
      await probe(program.env, 'close', pid, CLOSE_DIALOG_TITLE);
      await waitFor(async () => (await dialogCount(program)) === 0, { what: 'the dialog to close without a choice' });
      await sleep(500);
      assert.equal(program.exitCode(), undefined, 'still running after the dialog was closed');

      await probe(program.env, 'close-main', pid);
      await waitFor(async () => (await dialogCount(program)) === 1, { what: 'the close confirmation a third time' });
      await probe(program.env, 'press', pid, '退出程序');
      const { code } = await program.waitForExit(15000);
      assert.equal(code, 0);
      assert.ok(events(program.home).includes('sidecar.cleanup'), 'the exit ran the server clean-up');
      assert.deepEqual(processesRunning(program.install.server), [], 'the server was stopped');
    } finally {
      await program.stop();
    }
  });

  test('without a server program the window closes at once, with no dialog and no tray', { timeout: TEST_TIMEOUT }, async () => {
    const program = await start({ withServer: false });
    try {
      const pid = String(program.pid());
      assert.ok(events(program.home).includes('sidecar.command_failed'));
      assert.equal(await probe(program.env, 'tray-present', pid), 'no');
      await probe(program.env, 'close-main', pid);
      const { code } = await program.waitForExit(10000);
      assert.equal(code, 0);
      assert.ok(!events(program.home).includes('sidecar.setup_complete'));
    } finally {
      await program.stop();
    }
  });
});

describe('tray', () => {
  test('a middle click and "显示窗口" bring the window forward; "退出" exits 0 without asking', { timeout: TEST_TIMEOUT }, async () => {
    const program = await start();
    try {
      const pid = String(program.pid());
      await waitFor(async () => (await probe(program.env, 'tray-present', pid)) === 'yes', { what: 'the tray icon on the bus' });
      for (const action of [['tray-secondary', pid], ['tray-item', pid, '显示窗口']]) {
        const cover = await coverWindow(program.env);
        try {
          assert.equal(await probe(program.env, 'front', pid), 'no', 'covered');
          await probe(program.env, ...action);
          await waitFor(async () => (await probe(program.env, 'front', pid)) === 'yes', { what: `the window to come forward (${action[0]})` });
        } finally {
          await cover.remove();
        }
      }

      await probe(program.env, 'tray-item', pid, '退出');
      const { code } = await program.waitForExit(15000);
      assert.equal(code, 0);
      assert.equal(await dialogCount(program).catch(() => 0), 0);
      assert.ok(events(program.home).includes('sidecar.cleanup'));
    } finally {
      await program.stop();
    }
  });
});

describe('single instance', () => {
  test('a second start exits at once and brings the first window forward, without a second setup or sweep', { timeout: TEST_TIMEOUT }, async () => {
    const program = await start();
    try {
      const pid = String(program.pid());
      const servers = processesRunning(program.install.server);
      const setupsBefore = events(program.home).filter((event) => event === 'setup.started').length;
      const cover = await coverWindow(program.env);
      try {
        assert.equal(await probe(program.env, 'front', pid), 'no');
        const second = spawn(program.install.program, ['--ignored', 'lumendesk://localhost/settings'], {
          env: program.env,
          stdio: ['ignore', 'pipe', 'pipe'],
        });
        let output = '';
        second.stdout.on('data', (chunk) => (output += chunk));
        second.stderr.on('data', (chunk) => (output += chunk));
        const started = Date.now();
        const code = await new Promise((resolve) => second.once('exit', resolve));
        assert.equal(code, 0);
        assert.ok(Date.now() - started < 5000, 'the second start ends at once');
        assert.equal(output, '', 'the second start prints nothing (no setup, no server launch)');
        await waitFor(async () => (await probe(program.env, 'front', pid)) === 'yes', { what: 'the first window to come forward' });
      } finally {
        await cover.remove();
      }
      assert.deepEqual(processesRunning(program.install.server), servers, 'the first server was not swept');
      assert.equal(events(program.home).filter((event) => event === 'setup.started').length, setupsBefore);
      assert.equal(program.exitCode(), undefined);
    } finally {
      await program.stop();
    }
  });
});

describe('navigation guard', () => {
  test('a click on an external link opens it with the default program and the page stays', { timeout: TEST_TIMEOUT }, async () => {
    let defaults;
    const program = await start({ prepare: (home) => (defaults = installFakeDefaultPrograms(home)) });
    try {
      const { session } = program;
      await waitForPage(session);
      const targets = ['https://example.com/paper.pdf?page=2', 'https://example.org/new-window', 'mailto:team@example.com?subject=Hello'];
      // Above the login dialog, which takes the pointer from the page below it.
      await session.execute(
        `arguments[0].forEach((href, index) => {
           const a = document.createElement('a');
           a.id = 'external-' + index; a.href = href; a.textContent = href;
           a.style = 'position:fixed;left:10px;font-size:28px;z-index:99;pointer-events:auto;top:' + (10 + index * 50) + 'px';
           if (index === 1) a.target = '_blank';
           document.body.append(a);
         });`,
        [targets],
      );
      for (let index = 0; index < targets.length; index++) {
        const element = Object.values(await session.command('POST', '/element', { using: 'css selector', value: `#external-${index}` }))[0];
        await session.command('POST', `/element/${element}/click`, {});
        await waitFor(() => defaults.addresses().length > index, { what: `the default program to get ${targets[index]}` });
        assert.equal(await session.url(), `${OWN_ORIGIN}/`, targets[index]);
      }
      assert.deepEqual(defaults.addresses(), targets);
    } finally {
      await program.stop();
    }
  });
});
