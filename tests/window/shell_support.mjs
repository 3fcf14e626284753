// Helpers of the window tests that act on the program's native side: an
// installed copy with a fake local API server beside it, a private session
// bus, the window probe, the structured log and fake default programs.
import { execFile, execFileSync, spawn } from 'node:child_process';
import { chmodSync, copyFileSync, existsSync, mkdirSync, mkdtempSync, readdirSync, readFileSync, readlinkSync, rmSync, statSync, symlinkSync, writeFileSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { after, before } from 'node:test';
import { promisify } from 'node:util';
import { clickButton, fillField, homeShown, PROGRAM, startProgram } from './program.mjs';
import { scaled, waitFor } from './webdriver.mjs';

const run = promisify(execFile);

export const PROBE = process.env.WINDOW_PROBE || join(dirname(PROGRAM), 'tests', 'window', 'window-probe');
export const FAKE_API_SERVER = process.env.FAKE_API_SERVER || join(dirname(PROGRAM), 'tests', 'fake-api-server');
export const CLOSE_DIALOG_TITLE = '退出 Lumendesk';
// The title of GTK's file chooser as the web view opens it.
export const CHOOSER_TITLE = '选择文件';

/**
 * The program copied into a folder of its own with its resources, and the
 * fake server as `lumendesk-api` beside it unless `withServer` is false (the
 * program finds both beside its own executable); `withTrayIcon: false`
 * leaves the icon file out of the resources.
 */
export function installedProgram({ withServer = true, withTrayIcon = true } = {}) {
  const folder = mkdtempSync(join(tmpdir(), 'lumendesk-install-'));
  const program = join(folder, 'lumendesk');
  copyFileSync(PROGRAM, program);
  chmodSync(program, 0o755);
  const resources = join(dirname(PROGRAM), 'resources');
  if (withTrayIcon) {
    symlinkSync(resources, join(folder, 'resources'));
  } else {
    mkdirSync(join(folder, 'resources'));
    for (const entry of readdirSync(resources).filter((name) => name !== 'icons')) symlinkSync(join(resources, entry), join(folder, 'resources', entry));
  }
  const server = join(folder, 'lumendesk-api');
  if (withServer) {
    copyFileSync(FAKE_API_SERVER, server);
    chmodSync(server, 0o755);
  }
  return { folder, program, server, cleanup: () => rmSync(folder, { recursive: true, force: true }) };
}

/** A session bus of our own (the tray's menu and the accessibility bus live on it). */
export async function privateBus() {
  const daemon = spawn('dbus-daemon', ['--session', '--nofork', '--print-address=1'], { stdio: ['ignore', 'pipe', 'ignore'] });
  let output = '';
  daemon.stdout.on('data', (chunk) => (output += chunk));
  const address = await waitFor(() => output.includes('\n') && output.trim(), { timeoutMs: 10000, what: 'the session bus' });
  return { address, stop: () => daemon.kill('SIGTERM') };
}

/** Runs the window probe with the test's environment; its answer, trimmed. */
export async function probe(env, ...args) {
  const { stdout } = await run(PROBE, args, { env, timeout: scaled(30000) });
  return stdout.trim();
}

/** Presses the first of `labels` found in one of the program's GTK dialogs (GTK's own labels follow the locale: English first, as on a machine without the Chinese one). */
export async function pressInDialog(env, pid, labels) {
  await waitFor(
    async () => {
      for (const label of labels) {
        try {
          await probe(env, 'press', pid, label);
          return true;
        } catch {
          // another label, or the dialog is not up yet
        }
      }
      return false;
    },
    { timeoutMs: 60000, what: `the dialog button ${labels.join(' / ')}` },
  );
}

/** Opens `file`, listed in the program's GTK file chooser (picked there, then its open button pressed). */
export async function openInChooser(env, pid, file) {
  await waitFor(
    async () => {
      await probe(env, 'pick', pid, file);
      return true;
    },
    { timeoutMs: 30000, what: `${file} in the file chooser` },
  );
  await pressInDialog(env, pid, ['Open', '打开(O)', '打开']);
}

/** A plain window above everything holding the focus, until `remove()`. */
export async function coverWindow(env) {
  const child = spawn(PROBE, ['cover'], { env, stdio: ['pipe', 'pipe', 'inherit'] });
  let output = '';
  child.stdout.on('data', (chunk) => (output += chunk));
  await waitFor(() => output.includes('ready'), { timeoutMs: 10000, what: 'the cover window' });
  return {
    remove: async () => {
      child.stdin.end();
      await new Promise((resolve) => (child.exitCode !== null ? resolve() : child.once('exit', resolve)));
    },
  };
}

// The structured log's files, one per level (the folder also holds logs of
// other shapes, such as the skills registry's transactions).
const LEVEL_FILES = new Set(['debug.log', 'app.log', 'warn.log', 'error.log', 'crash.log']);

/** Every structured record in ~/.lumendesk/logs, from all level files. */
export function logRecords(home) {
  const folder = join(home, '.lumendesk', 'logs');
  if (!existsSync(folder)) return [];
  return readdirSync(folder)
    .filter((name) => LEVEL_FILES.has(name))
    .flatMap((name) =>
      readFileSync(join(folder, name), 'utf8')
        .split('\n')
        .filter(Boolean)
        .map((line) => ({ file: name, ...JSON.parse(line) })),
    );
}

export function events(home) {
  return logRecords(home).map((record) => record.event);
}

/** Process ids running the executable at `path`. */
export function processesRunning(path) {
  const pids = [];
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      if (readlinkSync(`/proc/${entry}/exe`) === path) pids.push(Number(entry));
    } catch {
      // Gone meanwhile, or not ours to look at.
    }
  }
  return pids;
}

/**
 * Registers fake default programs for web and mail addresses in the
 * temporary home: each writes the address it is given into `opened.txt`.
 */
export function installFakeDefaultPrograms(home) {
  const opened = join(home, 'opened.txt');
  const script = join(home, 'fake-open');
  writeFileSync(script, `#!/bin/sh\nprintf '%s\\n' "$1" >> '${opened}'\n`);
  chmodSync(script, 0o755);
  const applications = join(home, '.local', 'share', 'applications');
  mkdirSync(applications, { recursive: true });
  const types = ['x-scheme-handler/http', 'x-scheme-handler/https', 'x-scheme-handler/mailto'];
  writeFileSync(
    join(applications, 'fake-open.desktop'),
    `[Desktop Entry]\nType=Application\nName=Fake Open\nExec=${script} %u\nMimeType=${types.join(';')};\nNoDisplay=true\n`,
  );
  writeFileSync(join(home, '.config', 'mimeapps.list'), `[Default Applications]\n${types.map((type) => `${type}=fake-open.desktop`).join('\n')}\n`);
  return {
    addresses: () => (existsSync(opened) ? readFileSync(opened, 'utf8').split('\n').filter(Boolean) : []),
  };
}

/** Lines the local API server printed on standard output, as app.log holds them. */
export function serverLines(home) {
  return logRecords(home)
    .filter((record) => record.file === 'app.log' && record.module === 'ApiSidecarStdout')
    .map((record) => record.message);
}

/**
 * Signs in through the page's login dialog with a phone code: the stand-in
 * server "sends" the code by printing it, which the program logs. Waits
 * for the home page unless `home` is false (the dialog closing then).
 */
export async function signInWithPhoneCode(program, mobile = '13700137000', { home: toHome = true } = {}) {
  const { session, home } = program;
  const prefix = `[API] [sms] Login code for ${mobile}: `;
  const before = serverLines(home).filter((line) => line.startsWith(prefix)).length;
  await fillField(session, '手机号', mobile);
  await clickButton(session, '获取验证码', 'dialog', 30000);
  const line = await waitFor(() => serverLines(home).filter((candidate) => candidate.startsWith(prefix))[before], {
    timeoutMs: 15000,
    what: `the login code for ${mobile} in app.log`,
  });
  await fillField(session, '短信验证码', line.slice(prefix.length).split(' ')[0]);
  await clickButton(session, '验证并登录', 'dialog');
  if (toHome) await homeShown(session);
  else await waitFor(() => session.execute(`return document.querySelectorAll('[role=dialog]').length === 0`), { timeoutMs: 30000, what: 'the login dialog to close' });
}

/**
 * The program of a describe block: started with `language` and signed in
 * before its tests, stopped after them. `use(t)` hands it to a test, or
 * skips the test (and gives undefined) where the session bus and keyring
 * daemon of isolated-run.sh --keyring are missing.
 */
export function signedInProgram({ language = 'zh-CN', mobile = '13900139000' } = {}) {
  let program;
  before(async () => {
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) return;
    program = await startProgram({ language });
    await signInWithPhoneCode(program, mobile);
  });
  after(async () => {
    await program?.stop();
  });
  return {
    use(t) {
      if (!program) t.skip('needs the session bus and keyring daemon of isolated-run.sh --keyring');
      return program;
    },
  };
}

/** Files under `folder` (recursively, minus those under `except`) whose bytes contain `text`. */
export function filesContaining(folder, text, except = []) {
  const found = [];
  for (const entry of readdirSync(folder, { recursive: true })) {
    const path = join(folder, entry);
    if (except.some((skipped) => path === skipped || path.startsWith(skipped + '/'))) continue;
    try {
      if (statSync(path).isFile() && readFileSync(path).includes(text)) found.push(path);
    } catch {
      // Gone meanwhile.
    }
  }
  return found;
}

// Bytes that do not compress and repeat nothing (xorshift), the same for the
// same size: in the test's process and, through noiseBytes.toString(), in
// the page.
export function noiseBytes(size) {
  const bytes = new Uint8Array(size);
  let x = 2463534242;
  for (let i = 0; i < size; i++) {
    x ^= x << 13;
    x ^= x >>> 17;
    x ^= x << 5;
    bytes[i] = x & 255;
  }
  return bytes;
}

/** Files below `folder` (recursively) whose names match the shell pattern `pattern`; none while the folder is missing. */
export function filesNamed(folder, pattern) {
  if (!existsSync(folder)) return [];
  return execFileSync('find', [folder, '-type', 'f', '-name', pattern], { encoding: 'utf8' }).split('\n').filter(Boolean);
}

/** xdotool on the test's display; its output, trimmed. */
export const xdotool = (...args) => execFileSync('xdotool', args, { encoding: 'utf8' }).trim();

/** Windows titled `title`, newest last. */
export function windowsTitled(title) {
  try {
    return xdotool('search', '--name', `^${title}$`).split('\n').filter(Boolean);
  } catch {
    return []; // xdotool exits 1 when none is found
  }
}

/** Types `path` into the location bar of the file chooser, once it is up; confirming it is the caller's. */
export async function typeInChooser(path, { delayMs }) {
  const [chooser] = await waitFor(() => {
    const found = windowsTitled(CHOOSER_TITLE);
    return found.length ? found : null;
  }, { timeoutMs: 15000, intervalMs: 100, what: 'the file chooser' });
  xdotool('windowfocus', '--sync', chooser);
  xdotool('key', '--clearmodifiers', 'ctrl+l');
  xdotool('type', '--delay', String(delayMs), path);
}
