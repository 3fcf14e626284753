// window-test-session: keyring
// Protected storage from the page: with a keyring daemon on the session bus
// an entry survives a restart of the program; without a secret service it
// lives for the session only, and the page is told so.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { filesContaining } from './shell_support.mjs';
import { scaled, temporaryHome } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(120000);
// A name of its own: the page's account code reads and clears its session entry at start.
const NAME = 'windowTestEntry';
const SECRET = '{"accessToken":"window-test-7f3a","refreshToken":"r-91c2"}';

/** Runs `steps(session)` in one start of the program on `temporary`. */
async function inOneRun(temporary, env, steps) {
  const program = await startProgram({ temporary, env });
  try {
    return await steps(program.session);
  } finally {
    await program.stop();
  }
}

describe('protected storage', () => {
  test('with a keyring daemon an entry survives a restart, and a delete lasts too', { timeout: TEST_TIMEOUT }, async (t) => {
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
      t.skip('needs the session bus and keyring daemon of isolated-run.sh --keyring');
      return;
    }
    const temporary = temporaryHome();
    try {
      await inOneRun(temporary, {}, async (session) => {
        assert.deepEqual(await session.invoke('plugin:secrets|get', { name: NAME }), { ok: true, value: null });
        assert.deepEqual(await session.invoke('plugin:secrets|set', { name: NAME, value: SECRET }), { ok: true, value: { persistent: true } });
      });
      await inOneRun(temporary, {}, async (session) => {
        assert.deepEqual(await session.invoke('plugin:secrets|get', { name: NAME }), { ok: true, value: SECRET });
        assert.deepEqual(await session.invoke('plugin:secrets|delete', { name: NAME }), { ok: true, value: null });
      });
      await inOneRun(temporary, {}, async (session) => {
        assert.deepEqual(await session.invoke('plugin:secrets|get', { name: NAME }), { ok: true, value: null });
      });
      assert.deepEqual(filesContaining(temporary.home, 'window-test-7f3a'), [], 'the secret is in no file of the home folder');
    } finally {
      temporary.cleanup();
    }
  });

  test('without a secret service an entry lives for the session only', { timeout: TEST_TIMEOUT }, async () => {
    const temporary = temporaryHome();
    // A bus address where no bus listens.
    const env = { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(temporary.home, 'no-bus')}`, NO_AT_BRIDGE: '1' };
    try {
      await inOneRun(temporary, env, async (session) => {
        assert.deepEqual(await session.invoke('plugin:secrets|set', { name: NAME, value: SECRET }), { ok: true, value: { persistent: false } });
        assert.deepEqual(await session.invoke('plugin:secrets|get', { name: NAME }), { ok: true, value: SECRET });
      });
      await inOneRun(temporary, env, async (session) => {
        assert.deepEqual(await session.invoke('plugin:secrets|get', { name: NAME }), { ok: true, value: null });
      });
      assert.deepEqual(filesContaining(temporary.home, 'window-test-7f3a'), [], 'the secret is in no file of the home folder');
    } finally {
      temporary.cleanup();
    }
  });
});
