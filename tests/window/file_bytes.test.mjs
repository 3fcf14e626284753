// window-test-session: private-network
// File contents between the page and the disk as plain requests of our own
// scheme: a 20 MB file written from the page arrives byte for byte and reads
// back whole and in ranges, a write the page aborts leaves the file as it
// was, and the byte path refuses what the fs commands refuse, with the same
// texts.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { readdirSync, readFileSync, writeFileSync, mkdirSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { noiseBytes } from './shell_support.mjs';
import { sleep } from './webdriver.mjs';

const TEST_TIMEOUT = 120000;
const SIZE = 20 * 1024 * 1024 + 7;

// The page's fs client makes these requests; the test makes them the same way.
const PAGE_HELPERS = `
  const BASE = 'lumendesk://localhost/__lumendesk/fs/';
  const url = (command, members) => BASE + command + '?' + new URLSearchParams(members).toString().replace(/\\+/g, '%20');
  const pattern = ${noiseBytes.toString()};
  const digest = async (bytes) => [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
  const answer = async (response) => ({ status: response.status, text: response.ok ? '' : await response.text() });
`;


describe('file bytes between page and disk', () => {
  let program;

  before(async () => {
    program = await startProgram();
  });

  after(async () => {
    await program?.stop();
  });

  test('a 20 MB file goes to the disk and back byte for byte', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    const target = join(home, 'Documents dir', 'big paper.pdf');
    const made = await session.invoke('plugin:fs|mkdir', { path: join(home, 'Documents dir'), recursive: true });
    assert.equal(made.ok, true, JSON.stringify(made));
    const result = await session.executeAsync(
      `${PAGE_HELPERS}
       const [path, size] = arguments;
       (async () => {
         const bytes = pattern(size);
         const sent = await digest(bytes);
         const started = performance.now();
         const written = await fetch(url('write_file', { path }), { method: 'POST', body: bytes, headers: { 'X-Lumendesk-Bytes': '1' } });
         const writeMs = performance.now() - started;
         const read = await fetch(url('read_file', { path }), { headers: { 'X-Lumendesk-Bytes': '1' } });
         const back = new Uint8Array(await read.arrayBuffer());
         const ranged = await fetch(url('read_file', { path }), { headers: { 'X-Lumendesk-Bytes': '1', Range: 'bytes=1000-1999' } });
         const slice = new Uint8Array(await ranged.arrayBuffer());
         const tail = await fetch(url('read_file', { path }), { headers: { 'X-Lumendesk-Bytes': '1', Range: 'bytes=-5' } });
         const tailBytes = new Uint8Array(await tail.arrayBuffer());
         done({
           written: written.status, writeMs, sent,
           read: read.status, length: back.length, received: await digest(back),
           ranged: ranged.status, contentRange: ranged.headers.get('Content-Range'), sliceSame: slice.length === 1000 && slice.every((b, i) => b === bytes[1000 + i]),
           tail: tail.status, tailSame: tailBytes.length === 5 && tailBytes.every((b, i) => b === bytes[size - 5 + i]),
         });
       })().catch((error) => done({ error: String(error) }));`,
      [target, SIZE],
      { timeoutMs: 90000 },
    );
    assert.equal(result.error, undefined, result.error);
    assert.equal(result.written, 204);
    const onDisk = readFileSync(target);
    assert.equal(onDisk.length, SIZE);
    assert.ok(onDisk.equals(Buffer.from(noiseBytes(SIZE))), 'the file on disk is what the page sent');
    assert.equal(result.sent, createHash('sha256').update(onDisk).digest('hex'));
    assert.equal(result.read, 200);
    assert.equal(result.length, SIZE);
    assert.equal(result.received, result.sent);
    assert.equal(result.ranged, 206);
    assert.equal(result.contentRange, `bytes 1000-1999/${SIZE}`);
    assert.equal(result.sliceSame, true);
    assert.equal(result.tail, 206);
    assert.equal(result.tailSame, true);
  });

  test('a write the page aborts leaves the file as it was', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    const folder = join(home, 'aborted writes');
    mkdirSync(folder);
    // The abort meets the write at different points: before the request is
    // out, while its body is read, while it is written.
    const delays = [0, 10, 30, 60, 120, 250];
    for (const delay of delays) writeFileSync(join(folder, `paper-${delay}.pdf`), `old paper ${delay}`);
    const outcomes = await session.executeAsync(
      `${PAGE_HELPERS}
       const [folder, delays, size] = arguments;
       (async () => {
         const bytes = pattern(size);
         const outcomes = [];
         for (const delay of delays) {
           const controller = new AbortController();
           const sent = fetch(url('write_file', { path: folder + '/paper-' + delay + '.pdf' }), {
             method: 'POST', body: bytes, headers: { 'X-Lumendesk-Bytes': '1' }, signal: controller.signal,
           });
           setTimeout(() => controller.abort(), delay);
           outcomes.push(await sent.then((response) => 'answered ' + response.status, (error) => error.name));
         }
         done(outcomes);
       })().catch((error) => done([String(error)]));`,
      [folder, delays, 64 * 1024 * 1024],
      { timeoutMs: 90000 },
    );
    // Whatever the host was still doing with the requests has ended by now.
    await sleep(3000);
    assert.deepEqual(readdirSync(folder).sort(), delays.map((delay) => `paper-${delay}.pdf`).sort(), 'no temporary file is left');
    delays.forEach((delay, i) => {
      // A write that was answered before the abort came is a finished write.
      const expected = outcomes[i] === 'answered 204' ? 64 * 1024 * 1024 : `old paper ${delay}`.length;
      assert.equal(readFileSync(join(folder, `paper-${delay}.pdf`)).length, expected, `${delay} ms: ${outcomes[i]}`);
    });
    assert.ok(outcomes.filter((outcome) => outcome === 'AbortError').length >= delays.length - 1, outcomes.join(', '));
  });

  test('the byte path refuses like the fs commands', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    writeFileSync(join(home, 'kept.txt'), 'kept');
    const outside = '/etc/hostname';
    const json = await session.invoke('plugin:fs|read_file', { path: outside });
    assert.equal(json.ok, false);
    const answers = await session.executeAsync(
      `${PAGE_HELPERS}
       const [outside, kept] = arguments;
       const marked = { 'X-Lumendesk-Bytes': '1' };
       (async () => done({
         readOutside: await answer(await fetch(url('read_file', { path: outside }), { headers: marked })),
         writeOutside: await answer(await fetch(url('write_file', { path: outside }), { method: 'POST', body: 'x', headers: marked })),
         relative: await answer(await fetch(url('read_file', { path: 'kept.txt' }), { headers: marked })),
         unmarked: await answer(await fetch(url('read_file', { path: kept }))),
         missing: await answer(await fetch(url('read_file', { path: kept + '.gone' }), { headers: marked })),
       }))().catch((error) => done({ error: String(error) }));`,
      [outside, join(home, 'kept.txt')],
    );
    assert.equal(answers.error, undefined, answers.error);
    assert.deepEqual(answers.readOutside, { status: 403, text: json.error });
    const jsonWrite = await session.invoke('plugin:fs|write_file', { path: outside, data: 'eA==' });
    assert.deepEqual(answers.writeOutside, { status: 403, text: jsonWrite.error });
    const jsonRelative = await session.invoke('plugin:fs|read_file', { path: 'kept.txt' });
    assert.equal(answers.relative.text, jsonRelative.error);
    assert.deepEqual(answers.unmarked, { status: 403, text: 'Commands are only available to the application\'s own pages' });
    const jsonMissing = await session.invoke('plugin:fs|read_file', { path: join(home, 'kept.txt.gone') });
    assert.equal(answers.missing.text, jsonMissing.error);
    assert.equal(readFileSync(join(home, 'kept.txt'), 'utf8'), 'kept');
  });
});
