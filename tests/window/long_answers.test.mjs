// window-test-session: private-network
// Answers too long to cross the message channel at once, in the real
// program: they reach the page in parts that only the page script can take.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from './program.mjs';
import { scaled } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(60000);
const DB = 'sqlite:lumendesk.db';
// 30,000 rows, about 2 MB: many lines of the answer's body, and text of
// every width of UTF-8 on both sides of the body's chunks.
const ROWS = 30000;
const MANY_ROWS = `WITH RECURSIVE n(i) AS (SELECT 1 UNION ALL SELECT i + 1 FROM n WHERE i < ${ROWS})
  SELECT i, printf('%d-aé知😀-%s', i, substr('xxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxxx', 1, i % 47)) AS t FROM n`;

describe('long answers', () => {
  let program;
  let session;

  before(async () => {
    program = await startProgram();
    session = program.session;
    assert.equal((await session.invoke('plugin:sql|load', { db: DB })).ok, true);
  });

  after(async () => {
    await program?.stop();
  });

  test('a long answer arrives whole and in order', { timeout: TEST_TIMEOUT }, async () => {
    const answered = await session.executeAsync(
      `const [db, query] = arguments;
       window.__LUMENDESK_IPC__.invoke('plugin:sql|select', { db, query }).then((value) => {
         const expected = (i) => i + '-aé知😀-' + 'x'.repeat(i % 47);
         done({ length: value.length, wrong: value.findIndex((row, k) => row.i !== k + 1 || row.t !== expected(k + 1)) });
       }, (error) => done({ error: String(error) }));`,
      [DB, MANY_ROWS],
    );
    assert.deepEqual(answered, { length: ROWS, wrong: -1 });
  });

  test('the page cannot take the parts of a long answer itself: the answer still arrives whole', { timeout: TEST_TIMEOUT }, async () => {
    const answered = await session.executeAsync(
      `const [db, query] = arguments;
       const handler = window.webkit.messageHandlers.lumendeskIpc;
       const forged = [];
       // While the long answer comes, the page keeps asking the handler for
       // parts of every reply number the native side may have given it.
       const forge = () => {
         for (let n = 1; n <= 50; n++) {
           forged.push(handler.postMessage('\x01' + n).then(() => 'answered', (error) => String(error && error.message)));
         }
       };
       forge();
       const forging = setInterval(forge, 1);
       window.__LUMENDESK_IPC__.invoke('plugin:sql|select', { db, query }).then(async (value) => {
         clearInterval(forging);
         const outcomes = await Promise.all(forged);
         done({ length: value.length, inOrder: value.every((row, k) => row.i === k + 1), outcomes: [...new Set(outcomes)], enough: outcomes.length >= 100 });
       }, (error) => { clearInterval(forging); done({ error: String(error) }); });`,
      [DB, MANY_ROWS],
    );
    assert.deepEqual(answered, { length: ROWS, inOrder: true, outcomes: ["The message did not come from the application's page"], enough: true });
    assert.equal((await session.invoke('greet', { name: 'after' })).ok, true);
  });
});
