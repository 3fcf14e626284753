// Starts build/lumendesk under WebKitWebDriver with a temporary HOME, so a
// test drives the real window; the program's exit code is recorded.
import { existsSync, readFileSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDriver, temporaryHome, waitFor } from './webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));

export const PROGRAM = process.env.LUMENDESK_BINARY || join(here, '..', '..', 'build', 'lumendesk');
export const OWN_ORIGIN = 'lumendesk://localhost';

export async function startProgram({ env: extraEnv = {} } = {}) {
  const temporary = temporaryHome();
  const exitFile = join(temporary.home, 'exit-code');
  const env = {
    ...temporary.env,
    LUMENDESK_AUTOMATION: '1',
    LUMENDESK_PROGRAM: PROGRAM,
    LUMENDESK_EXIT_FILE: exitFile,
    ...extraEnv,
  };
  const driver = await startDriver({ env });
  let session;
  try {
    session = await driver.newSession({ binary: join(here, 'record-exit.sh') });
    await session.setScriptTimeout(30000);
    await waitForPage(session);
  } catch (error) {
    await driver.stop();
    temporary.cleanup();
    throw error;
  }

  return {
    session,
    driver,
    home: temporary.home,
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
      temporary.cleanup();
    },
  };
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
