// window-test-session: private-network
// Answers too long for the message channel, in the real program: the page
// fetches them from the window's own scheme, and only our own page can.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createServer } from 'node:http';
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

  test('only our own page reads a long answer, each part once and in order', { timeout: TEST_TIMEOUT }, async () => {
    // A page of a loopback server in a frame of ours (as the live preview
    // shows one) that is told where an answer is and tries to read it.
    const server = createServer((request, response) => {
      response.setHeader('content-type', 'text/html; charset=utf-8');
      response.end(`<!doctype html><script>
        addEventListener('message', async (event) => {
          let seen;
          try {
            const response = await fetch('lumendesk://localhost' + event.data);
            seen = 'read ' + response.status + ' ' + (await response.text()).length;
          } catch (error) {
            seen = 'refused';
          }
          parent.postMessage(seen, '*');
        });
        parent.postMessage('ready', '*');
      </script>`);
    });
    await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
    try {
      const seen = await session.executeAsync(
        `const [db, query, frameUrl] = arguments;
         (async () => {
           // The page's reply event names where the answer is; the page
           // script is kept from fetching it, so it is still there.
           const path = await new Promise((resolve) => {
             const listener = (event) => {
               if (!event.detail.startsWith('long-1:')) return;
               event.stopImmediatePropagation();
               document.removeEventListener('lumendesk:ipc-reply', listener, true);
               resolve(event.detail.slice('long-1:'.length));
             };
             document.addEventListener('lumendesk:ipc-reply', listener, true);
             document.dispatchEvent(new CustomEvent('lumendesk:ipc-request', {
               detail: 'long-1:' + JSON.stringify({ cmd: 'plugin:sql|select', args: { db, query } }),
             }));
           });
           const frame = document.createElement('iframe');
           const messages = [];
           const next = () => new Promise((resolve) => {
             const wait = () => (messages.length ? resolve(messages.shift()) : setTimeout(wait, 10));
             wait();
           });
           addEventListener('message', (event) => { if (event.source === frame.contentWindow) messages.push(event.data); });
           frame.src = frameUrl;
           document.body.append(frame);
           if ((await next()) !== 'ready') throw new Error('the frame did not start');
           // The reply names its parts: their number, ':' and their path.
           const parts = Number(path.slice(1, path.indexOf(':')));
           const prefix = path.slice(path.indexOf(':') + 1);
           frame.contentWindow.postMessage(prefix + '0', '*');
           const byFrame = await next();
           frame.remove();
           const read = async (number) => {
             const response = await fetch(prefix + number);
             return { status: response.status, lines: (await response.text()).split('\\n').length - 1 };
           };
           const early = await read(1);
           done({ mark: path.charCodeAt(0), parts, byFrame, early, first: await read(0), again: await read(0) });
         })().catch((error) => done({ error: String(error) }));`,
        [DB, MANY_ROWS, `http://127.0.0.1:${server.address().port}/preview`],
      );
      assert.equal(seen.error, undefined, seen.error);
      assert.equal(seen.mark, 1);
      assert.ok(seen.parts > 2, `the answer came in ${seen.parts} parts`);
      assert.equal(seen.byFrame, 'refused');
      // Each part once and in order, to our own page.
      assert.equal(seen.early.status, 404);
      assert.equal(seen.first.status, 200);
      assert.ok(seen.first.lines > 2, `the first part held ${seen.first.lines} lines`);
      assert.equal(seen.again.status, 404);
    } finally {
      server.close();
    }
    assert.equal((await session.invoke('greet', { name: 'after' })).ok, true);
  });
});
