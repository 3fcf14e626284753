// Starts build/lumendesk under WebKitWebDriver with a temporary HOME, so a
// test drives the real window; the program's exit code is recorded.
import { existsSync, readdirSync, readFileSync, rmSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDriver, temporaryHome, waitFor } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));

export const PROGRAM = process.env.LUMENDESK_BINARY || join(here, '..', '..', 'build', 'lumendesk');
export const OWN_ORIGIN = 'lumendesk://localhost';

/**
 * `env` is added to the program's environment; `prepare(home)` runs on the
 * temporary home before the program starts. With `temporary` (from
 * temporaryHome()) the program runs on that home, which outlives it: a second
 * start on it is a restart.
 */
export async function startProgram({ env: extraEnv = {}, prepare, temporary: given, language } = {}) {
  const temporary = given || temporaryHome();
  const cleanup = given ? () => {} : temporary.cleanup;
  if (prepare) prepare(temporary.home);
  const exitFile = join(temporary.home, 'exit-code');
  // Left by an earlier run on the same home.
  for (const file of [exitFile, `${exitFile}.pid`]) rmSync(file, { force: true });
  const env = {
    ...temporary.env,
    LUMENDESK_AUTOMATION: '1',
    LUMENDESK_PROGRAM: PROGRAM,
    LUMENDESK_EXIT_FILE: exitFile,
    ...extraEnv,
  };
  // Without a session bus there is no accessibility bus either; the bridge
  // would only look for one in the (empty) runtime folder and warn.
  if (!env.DBUS_SESSION_BUS_ADDRESS) env.NO_AT_BRIDGE = '1';
  const driver = await startDriver({ env });
  let session;
  try {
    session = await driver.newSession({ binary: join(here, 'record-exit.sh') });
    await session.setScriptTimeout(30000);
    await waitForPage(session);
    if (language) await setPageLanguage(session, language);
  } catch (error) {
    await driver.stop();
    cleanup();
    throw error;
  }

  return {
    session,
    driver,
    home: temporary.home,
    env,
    /** The program's process id (the program itself, not the driver's wrapper). */
    pid() {
      return Number(readFileSync(`${exitFile}.pid`, 'utf8').trim());
    },
    /** The program's exit code once it has ended, else undefined. */
    exitCode() {
      return existsSync(exitFile) ? Number(readFileSync(exitFile, 'utf8').trim()) : undefined;
    },
    async waitForExit(timeoutMs = 10000) {
      return waitFor(() => (existsSync(exitFile) ? { code: Number(readFileSync(exitFile, 'utf8').trim()) } : undefined), {
        timeoutMs,
        what: 'the program to exit',
      });
    },
    /** Ends the program (SIGTERM unless it has exited), the session and the driver. */
    async stop() {
      if (this.exitCode() === undefined && existsSync(`${exitFile}.pid`)) {
        try {
          process.kill(Number(readFileSync(`${exitFile}.pid`, 'utf8').trim()), 'SIGTERM');
          await this.waitForExit(10000);
        } catch {
          // Already gone, or stopping the driver below ends it.
        }
      }
      await session.end();
      await driver.stop();
      // The web process may outlive the program by a few seconds, still
      // writing its caches into the temporary home.
      await waitFor(() => processesWithHome(temporary.home).length === 0, { timeoutMs: 15000, what: 'the program\'s processes to end' }).catch(() => {});
      cleanup();
    },
  };
}

/** Processes whose environment names `home` (the program and its helpers). */
export function processesWithHome(home) {
  const marker = `HOME=${home}\0`;
  return readdirSync('/proc').filter((entry) => {
    if (!/^\d+$/.test(entry)) return false;
    try {
      return readFileSync(`/proc/${entry}/environ`, 'latin1').includes(marker);
    } catch {
      return false;
    }
  });
}

const DATABASE = 'sqlite:lumendesk.db';

/**
 * Stores the interface language ('zh-CN' or 'en-US') in the settings and
 * reloads the page. The page takes its first language from the web view's,
 * which follows the process locale: on a machine without that locale
 * installed it is always English.
 */
export async function setPageLanguage(session, language) {
  for (const [command, args] of [
    ['plugin:sql|load', { db: DATABASE }],
    ['plugin:sql|execute', { db: DATABASE, query: "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ($1, $2, datetime('now'))", values: ['language', JSON.stringify(language)] }],
  ]) {
    const reply = await session.invoke(command, args);
    if (!reply.ok) throw new Error(`${command} failed: ${JSON.stringify(reply.error)}`);
  }
  const path = await session.execute('return location.pathname');
  await session.refresh();
  await waitForPage(session, path);
  await waitFor(() => session.execute('return document.documentElement.lang === arguments[0]', [language]), { timeoutMs: 20000, what: `the page in ${language}` });
}

// The interface is ready once it has mounted and shows no page-wide loading
// state (the spinner of the start-up checks marks itself aria-busy). How long
// that takes depends on the machine's load far more than anything after it,
// so it has a budget of its own and the waits for elements start after it.
const APP_READY = `
  const root = document.getElementById('root');
  return document.readyState === 'complete' && Boolean(root && root.firstElementChild) && !root.querySelector('[aria-busy="true"]');`;
const APP_READY_MS = 60000;

/** Waits until the interface has mounted and finished its start-up checks. */
export async function appReady(session, timeoutMs = APP_READY_MS) {
  await waitFor(() => session.execute(APP_READY), { timeoutMs, what: 'the interface to be ready' });
}

/** Waits until the window shows a fully loaded page of our own origin, its interface ready. */
export async function waitForPage(session, path = '/') {
  await waitFor(
    () =>
      session.execute(
        `return document.readyState === 'complete' && location.href.startsWith(arguments[0] + '/') && location.pathname === arguments[1]`,
        [OWN_ORIGIN, path],
      ),
    { timeoutMs: APP_READY_MS, what: `the page ${path} to load` },
  );
  await appReady(session);
}

// Page actions, run inside the window through the driver. A button is found
// by its whole text, else by the start of it; `scope` 'dialog' looks in the
// first open dialog, 'top' in the last one. Links count as buttons.
const CLICK_BUTTON = `
  const [text, scope] = arguments;
  const dialogs = [...document.querySelectorAll('[role=dialog]')];
  const root = scope === 'dialog' ? dialogs[0] : scope === 'top' ? dialogs.at(-1) : document;
  if (!root) return false;
  const buttons = [...root.querySelectorAll('button, a[href], [role=button]')].filter((candidate) => !candidate.disabled);
  const button = buttons.find((candidate) => candidate.textContent.trim() === text)
    || buttons.find((candidate) => candidate.textContent.trim().startsWith(text));
  if (button) button.click();
  return Boolean(button);`;
// Sets a field found by its label's text the way typing does, so the page's
// own state follows.
const FILL_FIELD = `
  const [labelText, value] = arguments;
  const label = [...document.querySelectorAll('label')].find((candidate) => candidate.textContent.trim() === labelText);
  const input = label && (label.control || document.getElementById(label.htmlFor));
  if (!input) return false;
  const prototype = input instanceof HTMLTextAreaElement ? HTMLTextAreaElement.prototype : HTMLInputElement.prototype;
  Object.getOwnPropertyDescriptor(prototype, 'value').set.call(input, value);
  input.dispatchEvent(new Event('input', { bubbles: true }));
  return true;`;

// Each of these waits for the interface to be ready, then for its element
// (`timeoutMs` from then on).

/** Clicks the (enabled) button showing `text`, once it is there. */
export async function clickButton(session, text, scope = 'page', timeoutMs = 20000) {
  await appReady(session);
  await waitFor(() => session.execute(CLICK_BUTTON, [text, scope]), { timeoutMs, what: `the button "${text}"` });
}

/** Fills the field labelled `label`, once it is there. */
export async function fillField(session, label, value) {
  await appReady(session);
  await waitFor(() => session.execute(FILL_FIELD, [label, value]), { timeoutMs: 20000, what: `the field "${label}"` });
}

/** Waits until the page shows `text`; the page's text is in the error otherwise. */
export async function textShown(session, text, timeoutMs = 20000) {
  try {
    await appReady(session);
    await waitFor(() => session.execute('return document.body.innerText.includes(arguments[0])', [text]), { timeoutMs, what: `the text "${text}"` });
  } catch (error) {
    throw new Error(`${error.message}; the page shows: ${await session.execute('return document.body.innerText').catch(() => '?')}`);
  }
}

export const HOME_HEADING = '今天想研究些什么？';

/** Waits for the home page with no dialog over it (signed in). */
export async function homeShown(session, timeoutMs = 30000) {
  await textShown(session, HOME_HEADING, timeoutMs);
  await waitFor(() => session.execute(`return document.querySelectorAll('[role=dialog]').length === 0`), { timeoutMs, what: 'no dialog over the home page' });
}
