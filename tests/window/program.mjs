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
export async function startProgram({ env: extraEnv = {}, prepare, temporary: given } = {}) {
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

/** Waits until the window shows a fully loaded page of our own origin. */
export async function waitForPage(session, path = '/') {
  await waitFor(
    () =>
      session.execute(
        `return document.readyState === 'complete' && location.href.startsWith(arguments[0] + '/') && location.pathname === arguments[1]`,
        [OWN_ORIGIN, path],
      ),
    { timeoutMs: 20000, what: `the page ${path} to load` },
  );
}
