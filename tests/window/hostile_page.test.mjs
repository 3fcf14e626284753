// window-test-session: private-network
// The real program against what pages do to it: messages nested far too
// deeply, a web process that dies under the window, and a link that would
// put a loopback page in place of the application.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
import { readlinkSync } from 'node:fs';
import { OWN_ORIGIN, processesWithHome, startProgram, waitForPage } from './program.mjs';
import { installFakeDefaultPrograms, logRecords, pressInDialog, privateBus, probe } from './shell_support.mjs';
import { sleep, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = 120000;
const PROCESS_END_TITLE = 'Lumendesk 页面已停止';

let bus;
let program;
let defaults;

before(async () => {
  bus = await privateBus();
  program = await startProgram({
    env: { DBUS_SESSION_BUS_ADDRESS: bus.address },
    prepare: (home) => (defaults = installFakeDefaultPrograms(home)),
  });
});

after(async () => {
  await program?.stop();
  bus?.stop();
});

/** Sends the raw message text through the page's channel; resolves to the reply object. */
function sendRaw(session, text) {
  return session.executeAsync(
    `const [text, done] = arguments;
     const listener = (event) => {
       if (!event.detail.startsWith('deep:')) return;
       document.removeEventListener('lumendesk:ipc-reply', listener);
       done(JSON.parse(event.detail.slice(5)));
     };
     document.addEventListener('lumendesk:ipc-reply', listener);
     document.dispatchEvent(new CustomEvent('lumendesk:ipc-request', { detail: 'deep:' + text }));`,
    [text],
  );
}

/** The program's web processes (the page's renderer), by process id. */
function webProcesses(home) {
  return processesWithHome(home)
    .filter((pid) => {
      try {
        return readlinkSync(`/proc/${pid}/exe`).endsWith('/WebKitWebProcess');
      } catch {
        return false;
      }
    })
    .map(Number);
}

async function dialogsShown() {
  return Number(await probe(program.env, 'count', program.pid(), PROCESS_END_TITLE));
}

describe('hostile pages', () => {
  test('arguments nested 100,000 deep are refused by name and the program lives on', { timeout: TEST_TIMEOUT }, async () => {
    const { session } = program;
    const levels = 100000;
    const nested = '['.repeat(levels) + ']'.repeat(levels);
    for (const command of ['plugin:window|is_maximized', 'set_always_on_top', 'greet']) {
      const reply = await sendRaw(session, `{"cmd":"${command}","args":${nested}}`);
      assert.deepEqual(reply, { ok: false, error: `The arguments of ${command} are nested too deeply` });
    }
    assert.equal(program.exitCode(), undefined);
    assert.deepEqual(await session.invoke('greet', { name: 'after' }), {
      ok: true,
      value: "Hello, after! You've been greeted from the native side.",
    });
  });

  test('a main-frame link to a loopback page opens in the browser and the window keeps the application', { timeout: TEST_TIMEOUT }, async () => {
    const { session } = program;
    const server = createServer((request, response) => {
      response.setHeader('content-type', 'text/html; charset=utf-8');
      response.end('<!doctype html><title>Sign in</title><p>a look-alike</p>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const url = `http://127.0.0.1:${server.address().port}/login`;
      await session.execute(
        `const a = document.createElement('a');
         a.id = 'loopback-top'; a.href = arguments[0]; a.target = '_top'; a.textContent = 'loopback';
         a.style = 'position:fixed;left:10px;top:10px;font-size:32px;z-index:2147483647;pointer-events:auto';
         document.body.append(a);`,
        [url],
      );
      const element = Object.values(await session.command('POST', '/element', { using: 'css selector', value: '#loopback-top' }))[0];
      await session.command('POST', `/element/${element}/click`, {});
      await waitFor(() => defaults.addresses().includes(url), { timeoutMs: 20000, what: 'the default program to get the loopback page' });
      await sleep(300);
      assert.equal(await session.url(), `${OWN_ORIGIN}/`);
      assert.equal((await session.invoke('greet', { name: 'still here' })).ok, true);
    } finally {
      server.close();
    }
  });

  test('a killed web process is reported and reloaded; a second death soon after waits for the user', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    await waitForPage(session);
    const first = webProcesses(home);
    assert.ok(first.length > 0, 'the page has a web process');
    for (const pid of first) process.kill(pid, 'SIGKILL');

    await waitFor(async () => (await dialogsShown()) === 1, { timeoutMs: 20000, what: 'the message about the ended page' });
    // Reloaded on its own, in a new web process.
    await waitFor(() => webProcesses(home).some((pid) => !first.includes(pid)), { timeoutMs: 20000, what: 'a new web process' });
    await waitForPage(session);
    assert.equal((await session.invoke('greet', { name: 'reloaded' })).ok, true);
    const ended = logRecords(home).filter((record) => record.event === 'webview.process_terminated');
    assert.equal(ended.length, 1);
    assert.deepEqual([ended[0].level, ended[0].data.reason, ended[0].data.reloading], ['error', 'crashed', true]);
    await pressInDialog(program.env, program.pid(), ['关闭']);
    await waitFor(async () => (await dialogsShown()) === 0, { what: 'the message to close' });

    // Again within the minute: the message comes back, but no reload loop.
    const second = webProcesses(home);
    for (const pid of second) process.kill(pid, 'SIGKILL');
    await waitFor(async () => (await dialogsShown()) === 1, { timeoutMs: 20000, what: 'the message about the second end' });
    await sleep(1500);
    assert.deepEqual(
      logRecords(home)
        .filter((record) => record.event === 'webview.process_terminated')
        .map((record) => record.data.reloading),
      [true, false],
    );
    await pressInDialog(program.env, program.pid(), ['重新加载']);
    await waitForPage(session);
    assert.equal((await session.invoke('greet', { name: 'back' })).ok, true);
    assert.equal(program.exitCode(), undefined);
  });
});
