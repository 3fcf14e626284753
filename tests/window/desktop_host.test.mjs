// window-test-session: private-network
// The real program under Xvfb, driven through WebKitWebDriver: the window,
// the embedded page and its policy, and the page's message bridge.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { createServer } from 'node:http';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { OWN_ORIGIN, startProgram, waitForPage } from './program.mjs';
import { scaled, sleep } from './webdriver.mjs';

const ARTIFACTS = process.env.LUMENDESK_ARTIFACTS || join(process.cwd(), 'window-tests');
const TEST_TIMEOUT = scaled(60000);

function pngSize(png) {
  assert.equal(png.subarray(1, 4).toString('latin1'), 'PNG', 'a PNG image');
  return { width: png.readUInt32BE(16), height: png.readUInt32BE(20) };
}

describe('main window', () => {
  let program;
  let session;

  before(async () => {
    program = await startProgram();
    session = program.session;
  });

  after(async () => {
    await program?.stop();
  });

  test('opens "main" at 1200 × 800 showing the embedded page, proven by a screenshot', { timeout: TEST_TIMEOUT }, async () => {
    const rect = await session.windowRect();
    assert.deepEqual([rect.width, rect.height], [1200, 800]);
    const page = await session.execute(
      `return { href: location.href, inner: [innerWidth, innerHeight], root: !!document.getElementById('root'),
                modules: document.querySelectorAll('script[type=module]').length }`,
    );
    assert.equal(page.href, `${OWN_ORIGIN}/`);
    assert.deepEqual(page.inner, [1200, 800]);
    assert.ok(page.root, 'the page has its #root element');
    assert.ok(page.modules >= 1, 'the page loads its module script');

    mkdirSync(ARTIFACTS, { recursive: true });
    const shot = await session.screenshot();
    writeFileSync(join(ARTIFACTS, 'main-window.png'), shot);
    assert.deepEqual(pngSize(shot), { width: 1200, height: 800 });
    // The whole screen as well, for a person looking at the result.
    execFileSync('import', ['-window', 'root', join(ARTIFACTS, 'screen.png')], { timeout: scaled(20000) });
  });

  test('greet and get_desktop_arch answer from the native side', { timeout: TEST_TIMEOUT }, async () => {
    assert.deepEqual(await session.invoke('greet', { name: 'Ada' }), {
      ok: true,
      value: "Hello, Ada! You've been greeted from the native side.",
    });
    assert.deepEqual(await session.invoke('get_desktop_arch', { ignored: 1 }), { ok: true, value: 'x86_64' });
  });

  test('a name that is not exactly a command is rejected with "Command … not found"', { timeout: TEST_TIMEOUT }, async () => {
    for (const name of ['Greet', 'GREET', 'greet ', 'get_Desktop_arch', 'quit']) {
      assert.deepEqual(await session.invoke(name, { name: 'x' }), { ok: false, error: `Command ${name} not found`, type: 'string' }, name);
    }
  });

  test('arguments are checked with the exact invalid-args texts', { timeout: TEST_TIMEOUT }, async () => {
    const cases = [
      ['greet', {}, 'invalid args `name` for command `greet`: command greet missing required key name'],
      ['greet', null, 'invalid args `name` for command `greet`: command greet missing required key name'],
      ['greet', { name: null }, 'invalid args `name` for command `greet`: invalid type: null, expected a string'],
      ['greet', { name: 42 }, 'invalid args `name` for command `greet`: invalid type: integer `42`, expected a string'],
      [
        'set_always_on_top',
        { alwaysOnTop: 'true' },
        'invalid args `alwaysOnTop` for command `set_always_on_top`: invalid type: string "true", expected a boolean',
      ],
      [
        'uninstall_installed_skill',
        {},
        'invalid args `skillCode` for command `uninstall_installed_skill`: command uninstall_installed_skill missing required key skillCode',
      ],
      ['plugin:fs|size', { path: '/tmp' }, 'Command plugin:fs|size not allowed by ACL'],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual(await session.invoke(command, args), { ok: false, error, type: 'string' }, `${command} ${JSON.stringify(args)}`);
    }
    const bytes = await session.executeAsync(
      `window.__LUMENDESK_IPC__.invoke('greet', new Uint8Array([1, 2, 3])).then((v) => done({ ok: true, v }), (e) => done({ ok: false, e }))`,
    );
    assert.deepEqual(bytes, {
      ok: false,
      e: 'invalid args `name` for command `greet`: command greet expected a value for key name but the IPC call used a bytes payload',
    });
  });

  test('task commands leave the window responsive while they run', { timeout: TEST_TIMEOUT }, async () => {
    const result = await session.executeAsync(`
      const ipc = window.__LUMENDESK_IPC__;
      // The page's own event loop keeps turning while the tasks run.
      let frames = 0;
      const countFrames = () => { frames++; if (frames < 1000) setTimeout(countFrames, 5); };
      setTimeout(countFrames, 5);
      const settle = (p) => p.then((value) => ({ ok: true, value }), (error) => ({ ok: false, error }));
      const tasks = [settle(ipc.invoke('set_always_on_top', { alwaysOnTop: true })),
                     settle(ipc.invoke('install_remote_skill', { packageUrl: 'ftp://127.0.0.1/x.zip' }))];
      const greetings = [];
      for (let i = 0; i < 50; i++) greetings.push(settle(ipc.invoke('greet', { name: 'n' + i })));
      Promise.all([Promise.all(tasks), Promise.all(greetings)]).then(async ([taskResults, greetResults]) => {
        const off = await settle(ipc.invoke('set_always_on_top', { alwaysOnTop: false }));
        await new Promise((resolve) => setTimeout(resolve, 200));
        done({ taskResults, greeted: greetResults.filter((r) => r.ok).length, off, frames });
      });`);
    assert.deepEqual(result.taskResults, [
      { ok: true, value: null },
      { ok: false, error: 'Failed to download remote skill package: URL scheme is not allowed: ftp' },
    ]);
    assert.equal(result.greeted, 50);
    assert.deepEqual(result.off, { ok: true, value: null });
    assert.ok(result.frames > 1, 'the page keeps running its timers');
  });

  test('the policy goes out with the page: inline scripts without a listed hash stay off, eval works', { timeout: TEST_TIMEOUT }, async () => {
    const result = await session.executeAsync(`
      (async () => {
        const page = await fetch('/');
        const moduleSrc = document.querySelector('script[type=module]').src;
        const module = await fetch(moduleSrc);
        const missing = await fetch('/no/such/picture.png');
        const inline = document.createElement('script');
        inline.textContent = 'window.__inlineRan = true';
        document.head.appendChild(inline);
        await new Promise((resolve) => setTimeout(resolve, 100));
        done({
          policy: page.headers.get('content-security-policy'),
          pageType: page.headers.get('content-type'),
          moduleType: module.headers.get('content-type'),
          missing: [missing.status, missing.headers.get('content-type')],
          inlineRan: window.__inlineRan === true,
          evalWorks: eval('6 * 7') === 42,
        });
      })();`);
    const directives = result.policy.split(';').map((d) => d.trim()).filter(Boolean);
    assert.deepEqual(
      directives.map((d) => d.split(' ')[0]),
      ['default-src', 'connect-src', 'script-src', 'style-src', 'img-src', 'font-src', 'media-src', 'frame-src'],
    );
    const scriptSrc = directives[2].split(' ');
    assert.deepEqual(scriptSrc.slice(0, 4), ['script-src', "'self'", "'unsafe-inline'", "'unsafe-eval'"]);
    assert.equal(scriptSrc.filter((s) => /^'sha256-[A-Za-z0-9+/]+=*'$/.test(s)).length, 1);
    assert.match(result.pageType, /^text\/html/);
    assert.match(result.moduleType, /^text\/javascript/);
    assert.deepEqual([result.missing[0], result.missing[1].split(';')[0]], [200, 'text/html']);
    assert.equal(result.inlineRan, false);
    assert.equal(result.evalWorks, true);
  });

  test('a reload on /task?taskId=1 serves the page', { timeout: TEST_TIMEOUT }, async () => {
    await session.navigate(`${OWN_ORIGIN}/task?taskId=1`);
    await waitForPage(session, '/task');
    await session.refresh();
    await waitForPage(session, '/task');
    const page = await session.execute(`return { search: location.search, root: !!document.getElementById('root') }`);
    assert.deepEqual(page, { search: '?taskId=1', root: true });
    assert.equal((await session.invoke('greet', { name: 'task' })).ok, true);
    await session.navigate(`${OWN_ORIGIN}/`);
    await waitForPage(session);
  });

  test('a page from a loopback server never takes the place of the application', { timeout: TEST_TIMEOUT }, async () => {
    let served = 0;
    const server = createServer((request, response) => {
      served += 1;
      response.setHeader('content-type', 'text/html; charset=utf-8');
      response.end('<!doctype html><title>loopback</title><p>not ours</p>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const url = `http://127.0.0.1:${server.address().port}/`;
      // The driver may report the stopped load as a failure; either way the
      // window must still show our page with its bridge.
      await session.navigate(url).catch(() => {});
      await new Promise((resolve) => setTimeout(resolve, scaled(300)));
      assert.equal(await session.url(), `${OWN_ORIGIN}/`);
      const reach = await session.execute(`return { bridge: typeof window.__LUMENDESK_IPC__, title: document.title }`);
      assert.equal(reach.bridge, 'object');
      assert.notEqual(reach.title, 'loopback');
      assert.ok(served <= 1);
    } finally {
      server.close();
    }
    assert.equal((await session.invoke('greet', { name: 'back' })).ok, true);
  });

  test('links to other sites and new-window requests leave the page where it is', { timeout: TEST_TIMEOUT }, async () => {
    await session.execute(`
      // Above anything the page shows (a modal sign-in dialog makes the rest of the page inert).
      const style = 'position:fixed;left:10px;font-size:32px;z-index:2147483647;pointer-events:auto';
      const link = (id, target, top) => {
        const a = document.createElement('a');
        a.id = id; a.href = 'https://example.com/' + id; a.textContent = id; a.style = style + ';top:' + top + 'px';
        if (target) a.target = target;
        return a;
      };
      const button = document.createElement('button');
      button.id = 'popup'; button.textContent = 'popup'; button.style = style + ';top:130px';
      button.onclick = () => window.open('https://example.com/popup');
      document.body.append(link('same-window', null, 10), link('new-window', '_blank', 70), button);`);
    for (const id of ['same-window', 'new-window', 'popup']) {
      const element = Object.values(await session.command('POST', '/element', { using: 'css selector', value: `#${id}` }))[0];
      await session.command('POST', `/element/${element}/click`, {});
      await sleep(300);
      assert.equal(await session.url(), `${OWN_ORIGIN}/`, id);
    }
    assert.equal((await session.command('GET', '/window/handles')).length, 1);
    await session.navigate(`${OWN_ORIGIN}/`);
    await waitForPage(session);
  });

  test('only the page script reaches the native side: messages without its token are refused in every frame', { timeout: TEST_TIMEOUT }, async () => {
    // Each message would store a setting of its own if it were run.
    const DB = 'sqlite:lumendesk.db';
    const insert = (key) => JSON.stringify({
      cmd: 'plugin:sql|execute',
      args: { db: DB, query: "INSERT INTO settings (key, value, updated_at) VALUES ($1, '1', datetime('now'))", values: [key] },
    });
    const messages = [
      ['no token', (key) => insert(key)],
      ['a wrong token', (key) => 'f'.repeat(32) + insert(key)],
      ['a token too short', (key) => '0'.repeat(31) + insert(key)],
      ['a part of a long answer without a token', () => '\x011'],
      ['not text', (key) => JSON.parse(insert(key))],
    ];
    const server = createServer((request, response) => {
      response.setHeader('content-type', 'text/html; charset=utf-8');
      response.end('<!doctype html><title>preview</title><p>another origin</p>');
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    const frames = [
      ['the top frame', null],
      ['a frame of our own origin', '/'],
      ['a frame of another origin', `http://127.0.0.1:${server.address().port}/preview`],
    ];
    const POST_ALL = `
      const [texts] = arguments;
      // Every frame reaches the handler itself.
      const handler = window.webkit.messageHandlers.lumendeskIpc;
      Promise.all(texts.map((text) => handler.postMessage(text).then(
        (reply) => ({ reply }),
        (error) => ({ refused: String(error && error.message) })))).then((outcomes) => done({ bridge: typeof window.__LUMENDESK_IPC__, outcomes }));`;
    const keys = [];
    try {
      assert.equal((await session.invoke('plugin:sql|load', { db: DB })).ok, true);
      for (const [frameName, src] of frames) {
        const texts = messages.map(([name, make]) => {
          const key = `refused ${frameName}: ${name}`;
          keys.push(key);
          return make(key);
        });
        let seen;
        if (src) {
          await session.executeAsync(
            `const frame = document.createElement('iframe');
             frame.id = 'probe-frame'; frame.src = arguments[0];
             frame.onload = () => done(true);
             document.body.appendChild(frame);`,
            [src],
          );
          const element = Object.values(await session.command('POST', '/element', { using: 'css selector', value: '#probe-frame' }))[0];
          await session.switchToFrame(element);
          try {
            seen = await session.executeAsync(POST_ALL, [texts]);
          } finally {
            await session.switchToParentFrame();
            await session.execute(`document.getElementById('probe-frame').remove()`);
          }
        } else {
          seen = await session.executeAsync(POST_ALL, [texts]);
        }
        // Only the top frame of our own page has the bridge.
        assert.equal(seen.bridge, src ? 'undefined' : 'object', frameName);
        messages.forEach(([name], i) => {
          assert.deepEqual(seen.outcomes[i], { refused: "The message did not come from the application's page" }, `${frameName}, ${name}`);
        });
      }
    } finally {
      server.close();
    }
    // Nothing was run: no setting was stored, although the page itself may.
    const stored = (key) =>
      session.invoke('plugin:sql|select', { db: DB, query: 'SELECT key FROM settings WHERE key = $1', values: [key] });
    for (const key of keys) assert.deepEqual(await stored(key), { ok: true, value: [] }, key);
    const own = 'stored by the page itself';
    assert.equal((await session.invoke('plugin:sql|execute', JSON.parse(insert(own)).args)).ok, true);
    assert.deepEqual(await stored(own), { ok: true, value: [{ key: own }] });
  });
});

describe('exit', () => {
  test('quit_application answers null and the program exits with code 0', { timeout: TEST_TIMEOUT }, async () => {
    const program = await startProgram();
    try {
      let answer;
      try {
        answer = await program.session.invoke('quit_application', {});
      } catch (error) {
        answer = { driverError: error.message };
      }
      const { code } = await program.waitForExit();
      assert.equal(code, 0);
      assert.deepEqual(answer, { ok: true, value: null });
    } finally {
      await program.stop();
    }
  });
});
