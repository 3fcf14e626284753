// window-test-session: private-network
// The real stand-in local API server, started by the program from beside its
// executable: it answers the page on its port, and what it prints on
// standard output lands in ~/.lumendesk/logs/app.log as the shell's records.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { startProgram } from './program.mjs';
import { logRecords } from './shell_support.mjs';
import { scaled, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(60000);

describe('local API server output', () => {
  let program;

  before(async () => {
    program = await startProgram();
  });

  after(async () => {
    await program?.stop();
  });

  /** The server's stdout lines as recorded in app.log. */
  const serverLines = () =>
    logRecords(program.home)
      .filter((record) => record.file === 'app.log' && record.module === 'ApiSidecarStdout')
      .map((record) => {
        assert.deepEqual([record.event, record.level, record.data], ['sidecar.stdout', 'info', { channel: 'stdout' }]);
        return record.message;
      });

  test('the start-up lines of the server are in app.log', { timeout: TEST_TIMEOUT }, async () => {
    const lines = await waitFor(() => {
      const seen = serverLines();
      return seen.includes('[API] Listening on http://127.0.0.1:2620') && seen;
    }, { timeoutMs: 20000, what: 'the server\'s listening line in app.log' });
    assert.ok(lines.some((line) => /^\[API\] Lumendesk local API server \(stand-in\) \S+, NODE_ENV=production$/.test(line)), lines.join('\n'));
  });

  test('a request from the page is answered and its line follows in app.log', { timeout: TEST_TIMEOUT }, async () => {
    const answer = await program.session.executeAsync(`
      fetch('http://localhost:2620/health/dependencies').then(
        async (response) => done({ status: response.status, body: await response.json() }),
        (error) => done({ error: String(error) }));`);
    assert.equal(answer.status, 200, JSON.stringify(answer));
    assert.ok(JSON.stringify(answer.body).includes('"claudeCode":true'), JSON.stringify(answer.body));
    await waitFor(() => serverLines().some((line) => /^\[API\] GET \/health\/dependencies 200 \d+ms$/.test(line)), {
      timeoutMs: 10000,
      what: 'the request line in app.log',
    });
    // Lines only the development mode prints stay out.
    assert.deepEqual(serverLines().filter((line) => line.includes('[debug]')), []);
  });
});
