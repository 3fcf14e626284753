// window-test-session: private-network
// The real program against what pages do to it: messages nested far too
// deeply, a web process that dies under the window, and a link that would
// put a loopback page in place of the application.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { spawn } from 'node:child_process';
import { createServer } from 'node:http';
import { readlinkSync } from 'node:fs';
import { OWN_ORIGIN, PROGRAM, processesWithHome, startProgram } from './program.mjs';
import { installFakeDefaultPrograms, logRecords, pressInDialog, privateBus, probe, serverLines } from './shell_support.mjs';
import { scaled, sleep, temporaryHome, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(120000);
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

/** Calls `command` through the page's bridge with arguments nested `levels` deep: { error } when it is refused. */
function callNested(session, command, levels) {
  return session.executeAsync(
    `const [command, levels] = arguments;
     let args = [];
     for (let i = 1; i < levels; i++) args = [args];
     window.__LUMENDESK_IPC__.invoke(command, args).then(() => done({ answered: true }), (error) => done({ error }));`,
    [command, levels],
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


describe('hostile pages', () => {
  // The page's own JSON.stringify gives up at some tens of thousands of
  // levels; the native side refuses anything beyond 512.
  test('arguments nested 10,000 deep are refused by name and the program lives on', { timeout: TEST_TIMEOUT }, async () => {
    const { session } = program;
    for (const command of ['plugin:window|is_maximized', 'set_always_on_top', 'greet']) {
      assert.deepEqual(await callNested(session, command, 10000), { error: `The arguments of ${command} are nested too deeply` });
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
    // Without the driver: its session ends with the page's web process. The
    // driven program goes first, as both would take the server's port.
    await program.stop();
    program = undefined;
    const temporary = temporaryHome({ DBUS_SESSION_BUS_ADDRESS: bus.address });
    const child = spawn(PROGRAM, [], { env: temporary.env, stdio: 'ignore' });
    const env = temporary.env;
    const records = (event) => logRecords(temporary.home).filter((record) => record.event === event);
    const shown = async () => Number(await probe(env, 'count', child.pid, PROCESS_END_TITLE));
    try {
      // Without the driver the page shows it is up by the request of its
      // start-up check to the local API server.
      await waitFor(() => serverLines(temporary.home).some((line) => /^\[API\] GET \/health\/dependencies 200 /.test(line)), {
        timeoutMs: 60000,
        what: 'the page\'s start-up check',
      });
      const first = webProcesses(temporary.home);
      assert.ok(first.length > 0, 'the page has a web process');
      for (const pid of first) process.kill(pid, 'SIGKILL');

      await waitFor(async () => (await shown()) === 1, { timeoutMs: 20000, what: 'the message about the ended page' });
      await waitFor(() => records('webview.page_restored').length === 1, { timeoutMs: 20000, what: 'the page to load again' });
      assert.ok(webProcesses(temporary.home).every((pid) => !first.includes(pid)), 'a new web process shows the page');
      const [ended] = records('webview.process_terminated');
      assert.deepEqual([ended.level, ended.data.reason, ended.data.reloading], ['error', 'crashed', true]);
      await pressInDialog(env, child.pid, ['关闭']);
      await waitFor(async () => (await shown()) === 0, { what: 'the message to close' });

      // Again within the minute: the message comes back, but no reload loop.
      for (const pid of webProcesses(temporary.home)) process.kill(pid, 'SIGKILL');
      await waitFor(async () => (await shown()) === 1, { timeoutMs: 20000, what: 'the message about the second end' });
      await sleep(2000);
      assert.deepEqual(records('webview.process_terminated').map((record) => record.data.reloading), [true, false]);
      assert.equal(records('webview.page_restored').length, 1);
      await pressInDialog(env, child.pid, ['重新加载']);
      await waitFor(() => records('webview.page_restored').length === 2, { timeoutMs: 20000, what: 'the page to load on the button' });
      assert.equal(child.exitCode, null, 'the program still runs');
    } finally {
      child.kill('SIGTERM');
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
      await waitFor(() => processesWithHome(temporary.home).length === 0, { timeoutMs: 15000, what: 'the program\'s processes to end' }).catch(() => {});
      temporary.cleanup();
    }
  });
});
