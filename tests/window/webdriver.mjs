// A small W3C WebDriver client for driving the real program through
// WebKitWebDriver (Debian's webkit2gtk-driver). No dependencies: Node's fetch
// and child_process only.
//
//   const driver = await startDriver({ env });
//   const session = await driver.newSession({ binary, args });
//   await session.invoke('greet', { name: 'x' });  // { ok, value } | { ok: false, error }
//   await session.end(); await driver.stop();
import { spawn } from 'node:child_process';
import { createServer } from 'node:net';
import { mkdirSync, mkdtempSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { join } from 'node:path';

export const DRIVER_BINARY = process.env.WEBKIT_WEBDRIVER || 'WebKitWebDriver';

/** A free loopback TCP port (bound to 0, then released). */
export async function freePort() {
  return new Promise((resolve, reject) => {
    const server = createServer();
    server.once('error', reject);
    server.listen(0, '127.0.0.1', () => {
      const { port } = server.address();
      server.close(() => resolve(port));
    });
  });
}

/**
 * How much slower than a developer's idle machine this one is: every wait
 * and time limit of the window tests is multiplied by it. Set
 * LUMENDESK_TEST_TIME_FACTOR (a positive number, default 1) on a slow or
 * loaded machine.
 */
export const TIME_FACTOR = timeFactor(process.env.LUMENDESK_TEST_TIME_FACTOR);

function timeFactor(text) {
  if (text === undefined || text.trim() === '') return 1;
  const factor = Number(text);
  if (!Number.isFinite(factor) || factor <= 0) throw new Error(`LUMENDESK_TEST_TIME_FACTOR must be a positive number, not "${text}"`);
  return factor;
}

/** `ms` scaled by the time factor. */
export function scaled(ms) {
  return Math.round(ms * TIME_FACTOR);
}

const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

/** Waits `ms` (scaled by the time factor), e.g. for something that must not happen. */
export function sleep(ms) {
  return pause(scaled(ms));
}

/** Polls `check` until it returns a truthy value or `timeoutMs` (scaled by the time factor) passes. */
export async function waitFor(check, { timeoutMs = 10000, intervalMs = 50, what = 'condition' } = {}) {
  const deadline = Date.now() + scaled(timeoutMs);
  let lastError;
  while (Date.now() < deadline) {
    try {
      const value = await check();
      if (value) return value;
    } catch (error) {
      lastError = error;
    }
    await pause(intervalMs);
  }
  throw new Error(`timed out after ${scaled(timeoutMs)} ms waiting for ${what}${lastError ? `: ${lastError.message}` : ''}`);
}

/**
 * A temporary HOME (with the XDG folders, runtime folder included, inside it) and the environment the
 * program needs under Xvfb. `cleanup()` removes the folder.
 */
export function temporaryHome(extraEnv = {}) {
  const home = mkdtempSync(join(tmpdir(), 'lumendesk-window-'));
  for (const folder of ['.config', join('.local', 'share'), '.cache']) mkdirSync(join(home, folder), { recursive: true });
  // A runtime folder of its own, so the program's single-instance check never
  // meets another test's (or the machine's) running program.
  const runtime = join(home, 'run');
  mkdirSync(runtime, { mode: 0o700 });
  const env = {
    ...process.env,
    HOME: home,
    XDG_CONFIG_HOME: join(home, '.config'),
    XDG_DATA_HOME: join(home, '.local', 'share'),
    XDG_CACHE_HOME: join(home, '.cache'),
    XDG_RUNTIME_DIR: runtime,
    GSETTINGS_BACKEND: 'memory',
    ...extraEnv,
  };
  return { home, env, cleanup: () => rmSync(home, { recursive: true, force: true, maxRetries: 10, retryDelay: 100 }) };
}

/** Keys of the WebDriver key table, for sendKeys. */
export const KEYS = { ENTER: '\uE007' };

export class WebDriverError extends Error {
  constructor(status, body) {
    const value = body && body.value;
    super(`WebDriver ${status}: ${value && value.error ? `${value.error}: ${value.message}` : JSON.stringify(body)}`);
    this.status = status;
    this.code = value && value.error;
  }
}

export class Driver {
  constructor(child, port) {
    this.child = child;
    this.port = port;
    this.base = `http://127.0.0.1:${port}`;
    this.exited = new Promise((resolve) => child.once('exit', resolve));
  }

  /** One WebDriver request; `timeoutMs` is scaled by the time factor. */
  async request(method, path, body, { timeoutMs = 30000 } = {}) {
    const response = await fetch(this.base + path, {
      method,
      headers: { 'content-type': 'application/json; charset=utf-8' },
      body: body === undefined ? undefined : JSON.stringify(body),
      signal: AbortSignal.timeout(scaled(timeoutMs)),
    });
    const text = await response.text();
    const parsed = text ? JSON.parse(text) : {};
    if (!response.ok) throw new WebDriverError(response.status, parsed);
    return parsed.value;
  }

  /** Starts the program named by `binary` with `args` and opens a session on it. */
  async newSession({ binary, args = [], timeoutMs = 30000 }) {
    const value = await this.request(
      'POST',
      '/session',
      { capabilities: { alwaysMatch: { 'webkitgtk:browserOptions': { binary, args } } } },
      { timeoutMs },
    );
    return new Session(this, value.sessionId, value.capabilities);
  }

  async stop() {
    if (this.child.exitCode === null && this.child.signalCode === null) {
      this.child.kill('SIGTERM');
      await Promise.race([this.exited, sleep(3000)]);
      if (this.child.exitCode === null && this.child.signalCode === null) this.child.kill('SIGKILL');
    }
  }
}

/** Starts WebKitWebDriver on a free port with `env` (which the program inherits). */
export async function startDriver({ env = process.env, timeoutMs = 10000 } = {}) {
  const port = await freePort();
  const child = spawn(DRIVER_BINARY, [`--port=${port}`], { env, stdio: ['ignore', 'inherit', 'inherit'] });
  const driver = new Driver(child, port);
  await waitFor(
    async () => {
      if (child.exitCode !== null) throw new Error(`WebKitWebDriver exited with ${child.exitCode}`);
      const response = await fetch(`${driver.base}/status`, { signal: AbortSignal.timeout(scaled(1000)) });
      return response.ok;
    },
    { timeoutMs, what: 'WebKitWebDriver to listen' },
  );
  return driver;
}

export class Session {
  constructor(driver, id, capabilities) {
    this.driver = driver;
    this.id = id;
    this.capabilities = capabilities;
  }

  command(method, path, body, options) {
    return this.driver.request(method, `/session/${this.id}${path}`, body, options);
  }

  navigate(url) {
    return this.command('POST', '/url', { url });
  }

  url() {
    return this.command('GET', '/url');
  }

  title() {
    return this.command('GET', '/title');
  }

  refresh() {
    return this.command('POST', '/refresh', {});
  }

  windowRect() {
    return this.command('GET', '/window/rect');
  }

  /** The first element matching the CSS `selector`: its WebDriver reference. */
  async findElement(selector) {
    const value = await this.command('POST', '/element', { using: 'css selector', value: selector });
    return Object.values(value)[0];
  }

  /** Types `text` into the element as keystrokes (KEYS.ENTER and the like included). */
  sendKeys(element, text) {
    return this.command('POST', `/element/${element}/value`, { text });
  }

  /** Sends the following commands to the frame element `element` (a findElement reference). */
  switchToFrame(element) {
    return this.command('POST', '/frame', { id: { 'element-6066-11e4-a52e-4f735466cecf': element } });
  }

  /** Sends the following commands to the page again, after switchToFrame. */
  switchToParentFrame() {
    return this.command('POST', '/frame/parent', {});
  }

  /** PNG of the web view, as a Buffer. */
  async screenshot() {
    return Buffer.from(await this.command('GET', '/screenshot'), 'base64');
  }

  /** Runs `script` (a function body) in the page; `return` gives the result. */
  execute(script, args = []) {
    return this.command('POST', '/execute/sync', { script, args });
  }

  /**
   * Runs `script` (a function body) in the page; it ends by calling `done(value)`
   * (the last argument, also bound as `done`).
   */
  executeAsync(script, args = [], { timeoutMs = 30000 } = {}) {
    const body = `const done = arguments[arguments.length - 1];\n${script}`;
    return this.command('POST', '/execute/async', { script: body, args }, { timeoutMs: timeoutMs + 5000 });
  }

  /** The page's limit for execute/async scripts, scaled by the time factor. */
  async setScriptTimeout(ms) {
    await this.command('POST', '/timeouts', { script: scaled(ms) });
  }

  /**
   * Calls a command through the page's bridge. Resolves with { ok: true, value }
   * or { ok: false, error } (the rejection value as the page received it).
   */
  invoke(command, args) {
    return this.executeAsync(
      `const [command, args, hasArgs] = arguments;
       if (!window.__LUMENDESK_IPC__) { done({ ok: false, error: 'no bridge', bridgeMissing: true }); return; }
       window.__LUMENDESK_IPC__.invoke(command, hasArgs ? args : undefined).then(
         (value) => done({ ok: true, value: value === undefined ? null : value }),
         (error) => done({ ok: false, error, type: typeof error }));`,
      [command, args === undefined ? null : args, args !== undefined],
    );
  }

  async end() {
    try {
      await this.command('DELETE', '', undefined, { timeoutMs: 10000 });
    } catch {
      // The program may already be gone.
    }
  }
}
