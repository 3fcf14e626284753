// window-test-session: keyring
// Protected storage from the page: with a keyring daemon on the session bus
// an entry survives a restart of the program; without a secret service it
// lives for the session only, and the page is told so.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { filesContaining } from './shell_support.mjs';
import { scaled, temporaryHome, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(120000);
// A name of its own: the page's account code reads and clears its session entry at start.
const NAME = 'windowTestEntry';
const SECRET = '{"accessToken":"window-test-7f3a","refreshToken":"r-91c2"}';
const DB = 'sqlite:lumendesk.db';
const PROVIDER_KEY = 'sk-window-test-5d1e';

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

  test('without a secret service a provider key in the settings rows outlives two restarts', { timeout: TEST_TIMEOUT * 2 }, async () => {
    const temporary = temporaryHome();
    const env = { DBUS_SESSION_BUS_ADDRESS: `unix:path=${join(temporary.home, 'no-bus')}`, NO_AT_BRIDGE: '1' };
    const sql = async (session, command, query, values = []) => {
      const reply = await session.invoke(`plugin:sql|${command}`, { db: DB, query, values });
      assert.equal(reply.ok, true, JSON.stringify(reply));
      return reply.value;
    };
    const providerRow = async (session) => (await sql(session, 'select', "SELECT value FROM settings WHERE key = 'providers'"))[0]?.value ?? '';
    // The page saves its settings at every start (workDir among them): a
    // removed workDir row coming back shows that the start-up save has run.
    const afterStartupSave = async (session) => {
      await sql(session, 'load');
      await waitFor(async () => (await sql(session, 'select', "SELECT key FROM settings WHERE key = 'workDir'")).length === 1, {
        timeoutMs: 30000,
        what: 'the start-up save of the settings',
      });
      const row = await providerRow(session);
      await sql(session, 'execute', "DELETE FROM settings WHERE key = 'workDir'");
      return row;
    };
    try {
      await inOneRun(temporary, env, async (session) => {
        await afterStartupSave(session);
        const providers = [{ id: 'mine', name: 'Mine', apiKey: PROVIDER_KEY, baseUrl: 'https://models.example', enabled: true, models: ['m1'], icon: 'M', apiKeyUrl: '', canDelete: true }];
        await sql(session, 'execute', "INSERT OR REPLACE INTO settings (key, value) VALUES ('providers', $1)", [JSON.stringify(providers)]);
      });
      for (const run of [1, 2]) {
        await inOneRun(temporary, env, async (session) => {
          assert.ok((await afterStartupSave(session)).includes(PROVIDER_KEY), `the key is still in the providers row after restart ${run}`);
        });
      }
    } finally {
      temporary.cleanup();
    }
  });
});
