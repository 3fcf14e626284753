// window-test-session: private-network
// The page facilities of the real program, called from the page through its
// bridge: the SQL facility on the real database file, the file-system scope,
// and the refusals of the grant check and of the scopes, word for word.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, symlinkSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { scaled } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(60000);
const DB = 'sqlite:lumendesk.db';

describe('page facilities', () => {
  let program;
  let session;
  const sql = (command, query, values) => session.invoke(`plugin:sql|${command}`, { db: DB, query, values });
  const rows = async (query, values) => {
    const answer = await sql('select', query, values);
    assert.equal(answer.ok, true, `${query}: ${answer.error}`);
    return answer.value;
  };

  before(async () => {
    program = await startProgram({
      prepare: (home) => {
        mkdirSync(join(home, 'notes'));
        writeFileSync(join(home, 'notes', 'hello.txt'), 'hello from home\n');
        symlinkSync('/etc/hostname', join(home, 'notes', 'hostname-link'));
        symlinkSync('/etc', join(home, 'etc-link'));
      },
    });
    session = program.session;
  });

  after(async () => {
    await program?.stop();
  });

  test('sql load creates lumendesk.db in the configuration folder at migration version 7, once', { timeout: TEST_TIMEOUT }, async () => {
    const file = join(program.home, '.config', 'com.quorvanta.lumendesk', 'lumendesk.db');
    assert.deepEqual(await session.invoke('plugin:sql|load', { db: DB }), { ok: true, value: DB });
    assert.ok(existsSync(file), `${file} exists`);
    const applied = await rows('SELECT version, success FROM _sqlx_migrations ORDER BY version');
    assert.deepEqual(applied, [1, 2, 3, 4, 5, 6, 7].map((version) => ({ version, success: 1 })));
    // A second load (another part of the page) neither reopens nor migrates again.
    assert.deepEqual(await session.invoke('plugin:sql|load', { db: DB }), { ok: true, value: DB });
    assert.deepEqual((await rows('SELECT count(*) AS n FROM _sqlx_migrations'))[0], { n: 7 });
    // The file on disk says the same to the sqlite3 tool.
    // (The page's own data layer may be writing meanwhile: wait for its lock.)
    const versions = execFileSync('sqlite3', ['-cmd', '.timeout 10000', file, 'SELECT group_concat(version) FROM _sqlx_migrations']);
    assert.equal(versions.toString().trim(), '1,2,3,4,5,6,7');
  });

  test('an insert with RETURNING answers the row; values are bound, never spliced', { timeout: TEST_TIMEOUT }, async () => {
    const hostile = "x'); DROP TABLE tasks; --";
    assert.deepEqual(
      await rows('INSERT INTO tasks (id, prompt, cost) VALUES ($1, $2, $3) RETURNING id, prompt, status, cost, favorite', ['task-r', hostile, 0.25]),
      [{ id: 'task-r', prompt: hostile, status: 'running', cost: 0.25, favorite: 0 }],
    );
    const inserted = await sql('execute', 'INSERT INTO messages (task_id, type, content) VALUES ($1, $2, $3)', ['task-r', 'text', 'first']);
    assert.equal(inserted.ok, true, inserted.error);
    assert.equal(inserted.value.rowsAffected, 1);
    assert.deepEqual(await rows('SELECT id, content FROM messages WHERE task_id = $1', ['task-r']), [{ id: inserted.value.lastInsertId, content: 'first' }]);
    assert.deepEqual(await rows('SELECT prompt FROM tasks WHERE id = $1', ['task-r']), [{ prompt: hostile }]);
  });

  test('deleting a task deletes its messages and files', { timeout: TEST_TIMEOUT }, async () => {
    const statements = [
      ['INSERT INTO tasks (id, prompt) VALUES ($1, $2)', ['task-c', 'cascade']],
      ['INSERT INTO tasks (id, prompt) VALUES ($1, $2)', ['task-kept', 'kept']],
      ['INSERT INTO messages (task_id, type, content) VALUES ($1, $2, $3)', ['task-c', 'text', 'one']],
      ['INSERT INTO messages (task_id, type, content) VALUES ($1, $2, $3)', ['task-c', 'text', 'two']],
      ['INSERT INTO messages (task_id, type, content) VALUES ($1, $2, $3)', ['task-kept', 'text', 'stays']],
      ['INSERT INTO files (task_id, name, type, path) VALUES ($1, $2, $3, $4)', ['task-c', 'a.md', 'markdown', '/tmp/a.md']],
    ];
    for (const [query, values] of statements) assert.equal((await sql('execute', query, values)).ok, true, query);

    const deleted = await sql('execute', 'DELETE FROM tasks WHERE id = $1', ['task-c']);
    assert.equal(deleted.ok, true, deleted.error);
    assert.equal(deleted.value.rowsAffected, 1, 'the cascade is not counted as the statement\'s own rows');
    const left = await rows(
      `SELECT (SELECT count(*) FROM messages WHERE task_id = 'task-c') AS messages, (SELECT count(*) FROM files WHERE task_id = 'task-c') AS files,
              (SELECT count(*) FROM messages WHERE task_id = 'task-kept') AS kept`,
    );
    assert.deepEqual(left, [{ messages: 0, files: 0, kept: 1 }]);
  });

  test('statements sent without waiting are answered in the order sent, each read seeing the writes before it', { timeout: TEST_TIMEOUT }, async () => {
    const answered = await session.executeAsync(
      `const [db] = arguments;
       const ipc = window.__LUMENDESK_IPC__;
       const order = [];
       const calls = [];
       for (let i = 0; i < 40; i++) {
         const id = 'order-' + Math.floor(i / 2);
         calls.push(i % 2 === 0
           ? ipc.invoke('plugin:sql|execute', { db, query: 'INSERT INTO tasks (id, prompt) VALUES ($1, $2)', values: [id, 'p'] }).then(() => order.push(String(i)))
           : ipc.invoke('plugin:sql|select', { db, query: 'SELECT count(*) AS n FROM tasks WHERE id = $1', values: [id] }).then((rows) => order.push(i + ':' + rows[0].n)));
       }
       Promise.all(calls).then(() => done(order), (error) => done(['failed: ' + error]));`,
      [DB],
    );
    assert.deepEqual(answered, Array.from({ length: 40 }, (_, i) => (i % 2 === 0 ? String(i) : `${i}:1`)));
  });

  test('a greet sent while a select runs long, or is long to prepare, is answered before that select', { timeout: TEST_TIMEOUT }, async () => {
    // Long to prepare, quick to run: the list is never looked at.
    const manyValues = `SELECT count(*) AS n FROM (SELECT 1 WHERE 0 AND 1 IN (${Array.from({ length: 200000 }, (_, i) => i).join(',')}))`;
    const cases = [
      ['SELECT length(randomblob(400000000)) AS n', 400000000],
      [manyValues, 0],
    ];
    for (const [query, n] of cases) {
      const answered = await session.executeAsync(
        `const [db, query] = arguments;
         const ipc = window.__LUMENDESK_IPC__;
         const order = [];
         // A few quick selects first: the connection is warm and idle.
         (async () => {
           for (let i = 0; i < 5; i++) await ipc.invoke('plugin:sql|select', { db, query: 'SELECT 1 AS one' });
           const select = ipc.invoke('plugin:sql|select', { db, query }).then((rows) => order.push('select ' + rows[0].n));
           await new Promise((resolve) => setTimeout(resolve, 20));
           const greet = ipc.invoke('greet', { name: 'probe' }).then(() => order.push('greet'));
           await Promise.all([select, greet]);
           done(order);
         })().catch((error) => done(['failed: ' + error]));`,
        [DB, query],
      );
      assert.deepEqual(answered, ['greet', `select ${n}`], query.slice(0, 60));
    }
  });

  test('a long answer reaches the page whole, characters of every width across its pieces', { timeout: TEST_TIMEOUT }, async () => {
    const answered = await session.executeAsync(
      `const [db] = arguments;
       const ipc = window.__LUMENDESK_IPC__;
       // About 3 MB of JSON text: one-, two-, three- and four-byte characters
       // fall on every offset, so some piece boundary meets each of them.
       const text = 'aé知😀'.repeat(200000) + 'end';
       ipc.invoke('plugin:sql|select', { db, query: 'SELECT $1 AS text, length($1) AS n', values: [text] }).then(
         (rows) => done({ same: rows[0].text === text, n: rows[0].n }),
         (error) => done({ error: String(error) }));`,
      [DB],
    );
    assert.deepEqual(answered, { same: true, n: 800003 });
    // The page cannot take pieces of answers itself.
    const forged = await session.executeAsync(
      `window.webkit.messageHandlers.lumendeskIpc.postMessage('\x011').then(
         (part) => done({ part }), (error) => done({ refused: String(error && error.message) }));`,
    );
    assert.deepEqual(forged, { refused: "The message did not come from the application's page" });
  });

  test('statements that reach beyond the one database are refused', { timeout: TEST_TIMEOUT }, async () => {
    const other = join(program.home, 'other.db');
    const cases = [
      ['execute', `ATTACH DATABASE '${other}' AS other`, 'not authorized'],
      ['select', `SELECT load_extension('${join(program.home, 'nothing.so')}')`, 'not authorized'],
      ['execute', "UPDATE sqlite_master SET sql = '' WHERE name = 'tasks'", 'table sqlite_master may not be modified'],
    ];
    for (const [command, query, error] of cases) {
      assert.deepEqual(await sql(command, query), { ok: false, error, type: 'string' }, query);
    }
    assert.ok(!existsSync(other), 'ATTACH created no file');
    assert.deepEqual(await session.invoke('plugin:sql|load', { db: 'sqlite:/tmp/elsewhere.db' }), {
      ok: false,
      error: 'unsupported database sqlite:/tmp/elsewhere.db: only sqlite:lumendesk.db can be opened',
      type: 'string',
    });
    assert.deepEqual(await rows("SELECT id FROM tasks WHERE id IN ('task-r', 'task-kept') ORDER BY id"), [{ id: 'task-kept' }, { id: 'task-r' }], 'the tasks table is whole');
  });

  test('fs reads inside the home folder and refuses every path that leads out of its scope', { timeout: TEST_TIMEOUT }, async () => {
    const home = program.home;
    assert.deepEqual(await session.invoke('plugin:fs|read_text_file', { path: join(home, 'notes', 'hello.txt') }), { ok: true, value: 'hello from home\n' });
    const written = join(home, 'notes', 'written.txt');
    assert.deepEqual(await session.invoke('plugin:fs|write_text_file', { path: written, contents: '写入 ✓' }), { ok: true, value: null });
    assert.deepEqual(await session.invoke('plugin:fs|read_text_file', { path: written }), { ok: true, value: '写入 ✓' });

    const refused = [
      ['read_text_file', { path: '/etc/hostname' }, '/etc/hostname'],
      ['read_text_file', { path: `${home}/notes/../../../etc/hostname` }, `${home}/notes/../../../etc/hostname`],
      ['read_text_file', { path: join(home, 'notes', 'hostname-link') }, join(home, 'notes', 'hostname-link')],
      ['read_text_file', { path: join(home, 'etc-link', 'hostname') }, join(home, 'etc-link', 'hostname')],
      ['read_text_file', { path: 'notes/hello.txt' }, 'notes/hello.txt'],
      ['write_text_file', { path: join(home, 'etc-link', 'lumendesk-test'), contents: 'x' }, join(home, 'etc-link', 'lumendesk-test')],
      ['exists', { path: '/etc/passwd' }, '/etc/passwd'],
      ['copy_file', { fromPath: join(home, 'notes', 'hello.txt'), toPath: '/etc/lumendesk-test' }, '/etc/lumendesk-test'],
    ];
    for (const [command, args, shown] of refused) {
      assert.deepEqual(await session.invoke(`plugin:fs|${command}`, args), { ok: false, error: `forbidden path: ${shown}`, type: 'string' }, `${command} ${JSON.stringify(args)}`);
    }
    assert.ok(!existsSync('/etc/lumendesk-test'), 'nothing was written outside the scope');
  });

  test('the grant check and the scopes refuse with their own texts', { timeout: TEST_TIMEOUT }, async () => {
    const cases = [
      ['plugin:opener|open_path', { path: program.home }, 'Command plugin:opener|open_path not allowed by ACL'],
      ['plugin:fs|size', { path: join(program.home, 'notes', 'hello.txt') }, 'Command plugin:fs|size not allowed by ACL'],
      ['plugin:window|close', {}, 'Command plugin:window|close not allowed by ACL'],
      ['plugin:webview|create_webview', {}, 'Command plugin:webview|create_webview not allowed by ACL'],
      ['plugin:process|exit', { code: 0 }, 'Command plugin:process|exit not allowed by ACL'],
      ['plugin:secrets|list', {}, 'Command plugin:secrets|list not allowed by ACL'],
      ['plugin:http|fetch', { url: 'http://example.com/' }, 'url not allowed on the configured scope: http://example.com/'],
      ['plugin:http|fetch', { url: 'https://example.com/' }, 'url not allowed on the configured scope: https://example.com/'],
      ['plugin:opener|open_url', { url: 'file:///etc/hostname' }, 'url not allowed on the configured scope: file:///etc/hostname'],
      ['plugin:shell|spawn', { program: 'lumendesk-api', args: [], options: { sidecar: true } }, 'program not allowed on the configured shell scope: lumendesk-api'],
      ['plugin:shell|execute', { program: 'lumendesk-api', args: ['--port', '1'], options: { sidecar: true } }, 'program not allowed on the configured shell scope: lumendesk-api'],
      ['plugin:shell|execute', { program: 'sh', args: [] }, 'program not allowed on the configured shell scope: sh'],
    ];
    for (const [command, args, error] of cases) {
      assert.deepEqual(await session.invoke(command, args), { ok: false, error, type: 'string' }, `${command} ${JSON.stringify(args)}`);
    }
  });
});
