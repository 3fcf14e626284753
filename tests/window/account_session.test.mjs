// window-test-session: keyring
// Signing in in the real program with the stand-in server beside it: the
// session outlives a restart of the program, and no credential the page
// holds reaches a file in the home folder (the database, WebKit's website
// data, the logs, ~/.lumendesk), only the keyring.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { homeShown, startProgram } from './program.mjs';
import { filesContaining, signInWithPhoneCode } from './shell_support.mjs';
import { scaled, sleep, temporaryHome } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(150000);
const LANGUAGE = 'zh-CN';

/** The token and key strings in the page's credential entries (read through the bridge). */
async function credentialsOf(session) {
  const found = new Set();
  const collect = (value, key = '') => {
    if (typeof value === 'string') {
      if (/token|key|password/i.test(key) && value.length >= 8) found.add(value);
    } else if (value && typeof value === 'object') {
      for (const [member, inner] of Object.entries(value)) collect(inner, Array.isArray(value) ? key : member);
    }
  };
  for (const name of ['nyOrvaneSession', 'nyOrvaneBootstrap']) {
    const entry = await session.invoke('plugin:secrets|get', { name });
    assert.equal(entry.ok, true, JSON.stringify(entry));
    assert.equal(typeof entry.value, 'string', `${name} is in the keyring`);
    collect(JSON.parse(entry.value));
  }
  return found;
}

describe('account session in the program', () => {
  test('a phone-code sign-in is restored after a restart, and no credential is in a file', { timeout: TEST_TIMEOUT }, async (t) => {
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) {
      t.skip('needs the session bus and keyring daemon of isolated-run.sh --keyring');
      return;
    }
    const temporary = temporaryHome();
    const secrets = new Set();
    try {
      let program = await startProgram({ temporary, language: LANGUAGE });
      try {
        await signInWithPhoneCode(program);
        const session = JSON.parse((await program.session.invoke('plugin:secrets|get', { name: 'nyOrvaneSession' })).value);
        assert.equal(session.user.mobile, '13700137000');
        for (const value of await credentialsOf(program.session)) secrets.add(value);
      } finally {
        await program.stop();
      }

      program = await startProgram({ temporary, language: LANGUAGE });
      try {
        await homeShown(program.session);
        // The login dialog would open once the stored session is found wanting.
        await sleep(1500);
        await homeShown(program.session, 1000);
        for (const value of await credentialsOf(program.session)) secrets.add(value);
      } finally {
        await program.stop();
      }

      const home = temporary.home;
      const database = join(home, '.config', 'com.quorvanta.lumendesk', 'lumendesk.db');
      for (const path of [database, join(home, '.lumendesk', 'logs', 'app.log')]) assert.ok(existsSync(path), `${path} exists`);
      assert.ok(secrets.size >= 4, `access and refresh tokens and the model keys: ${secrets.size}`);
      // The stand-in's own folder plays the remote account service (token
      // digests, the installation's model keys); it is not the program's.
      const standIn = join(home, '.lumendesk', 'stand-in');
      for (const value of secrets) {
        assert.deepEqual(filesContaining(home, value, [standIn]), [], `a credential (${value.slice(0, 6)}…) is in no file of the home folder`);
      }
    } finally {
      temporary.cleanup();
    }
  });
});
