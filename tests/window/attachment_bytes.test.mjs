// window-test-session: keyring
// A 20 MB PDF attached in the chat input of the real program: the picked file
// is written to the uploads folder and copied into the task's folder on send,
// byte for byte, and reads back whole through the page's byte path.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { mkdirSync, readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { filesNamed, noiseBytes, signInWithPhoneCode } from './shell_support.mjs';
import { KEYS, scaled, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(180000);
const INPUT = '描述您的研究任务，或直接提问...';
const SIZE = 20 * 1024 * 1024 + 13;

function pdfBytes(size) {
  const bytes = Buffer.from(noiseBytes(size));
  bytes.write('%PDF-1.7\n', 0, 'latin1');
  return bytes;
}

const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');


describe('a large attachment in the program', () => {
  let program;
  let source;

  before(async () => {
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) return;
    program = await startProgram({
      language: 'zh-CN',
      prepare: (home) => {
        mkdirSync(join(home, 'Documents'), { recursive: true });
        source = join(home, 'Documents', 'big paper.pdf');
        writeFileSync(source, pdfBytes(SIZE));
      },
    });
    await signInWithPhoneCode(program, '13900139000');
  });

  after(async () => {
    await program?.stop();
  });

  test('goes to the task folder byte for byte and reads back whole', { timeout: TEST_TIMEOUT }, async (t) => {
    if (!program) {
      t.skip('needs the session bus and keyring daemon of isolated-run.sh --keyring');
      return;
    }
    const { session, home } = program;
    const expected = digest(readFileSync(source));
    const box = await waitFor(() => session.findElement(`textarea[placeholder="${INPUT}"]`), { timeoutMs: 20000, what: 'the home page\'s input' });
    const picker = await session.findElement('input[data-testid="file-picker"]');
    await session.sendKeys(picker, source);
    await waitFor(
      () => session.execute(`return [...document.querySelectorAll('[data-testid=attachment-chip]')].some((chip) => chip.textContent.includes('big paper.pdf') && !chip.querySelector('.animate-spin'))`),
      { timeoutMs: 60000, what: 'the stored attachment\'s chip' },
    );
    const uploads = filesNamed(join(home, '.lumendesk'), '*.pdf').filter((path) => path.includes('/uploads/'));
    assert.equal(uploads.length, 1, uploads.join('\n'));
    assert.equal(digest(readFileSync(uploads[0])), expected, 'the picked file as written to the uploads folder');

    await session.sendKeys(box, '总结这篇论文');
    await session.sendKeys(box, KEYS.ENTER);
    await waitFor(() => session.execute(`return location.pathname === '/task'`), { timeoutMs: 20000, what: 'the task page' });
    const stored = await waitFor(() => {
      const found = filesNamed(home, '*big paper.pdf').filter((path) => path.includes('/attachments/'));
      return found.length ? found : null;
    }, { timeoutMs: 60000, what: 'the attachment in the task folder' });
    assert.equal(stored.length, 1, stored.join('\n'));
    assert.equal(digest(readFileSync(stored[0])), expected, 'the attachment in the task folder');

    const back = await session.executeAsync(
      `const [path] = arguments;
       const url = 'lumendesk://localhost/__lumendesk/fs/read_file?' + new URLSearchParams({ path }).toString().replace(/\\+/g, '%20');
       (async () => {
         const response = await fetch(url, { headers: { 'X-Lumendesk-Bytes': '1' }, cache: 'no-store' });
         const bytes = new Uint8Array(await response.arrayBuffer());
         const hash = [...new Uint8Array(await crypto.subtle.digest('SHA-256', bytes))].map((b) => b.toString(16).padStart(2, '0')).join('');
         done({ status: response.status, length: bytes.length, hash });
       })().catch((error) => done({ error: String(error) }));`,
      [stored[0]],
      { timeoutMs: scaled(60000) },
    );
    assert.equal(back.error, undefined, back.error);
    assert.equal(back.status, 200);
    assert.equal(back.length, SIZE);
    assert.equal(back.hash, expected, 'the attachment as the page reads it back');
  });
});
