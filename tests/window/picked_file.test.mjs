// window-test-session: keyring
// A 20 MB PDF attached through the window's own file chooser, as a user
// does it: the "+" menu of the chat input, the GTK file chooser (the path
// typed into its location bar), then send. The host copies the picked file
// natively into the uploads folder and on to the task's folder, byte for
// byte, and the page's byte path (whose hidden slices file would show in the
// uploads folder) is never used.
//
// The web view answers a file chooser itself while WebDriver controls it,
// so the first run signs in under WebDriver and measures where the page's
// controls are; the second run, on the same home, is the plain program,
// driven with the pointer and keyboard through xdotool.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { createHash } from 'node:crypto';
import { execFileSync, spawn } from 'node:child_process';
import { mkdirSync, readFileSync, statSync, watch, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { PROGRAM, startProgram } from './program.mjs';
import { CHOOSER_TITLE, filesNamed, noiseBytes, signInWithPhoneCode, typeInChooser, windowsTitled, xdotool } from './shell_support.mjs';
import { scaled, sleep, temporaryHome, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(240000);
const SIZE = 20 * 1024 * 1024 + 13;
const ARTIFACTS = process.env.LUMENDESK_ARTIFACTS || join(process.cwd(), 'window-tests');

const digest = (bytes) => createHash('sha256').update(bytes).digest('hex');

// The colour of one pixel of the screen (or of a PNG file), as ImageMagick names it.
function pixel(x, y, file = 'x:root') {
  return execFileSync('convert', [file, '-crop', `1x1+${Math.round(x)}+${Math.round(y)}`, '+repage', '-format', '%[pixel:p{0,0}]', 'info:-'], {
    encoding: 'utf8',
  }).trim();
}

// A signature of what the screen shows around a point.
function region(x, y) {
  return execFileSync('convert', ['x:root', '-crop', `160x24+${Math.round(x - 80)}+${Math.round(y - 12)}`, '+repage', '-format', '%#', 'info:-'], { encoding: 'utf8' }).trim();
}


function signalGroup(pid, signal) {
  try {
    process.kill(-pid, signal);
    return true;
  } catch {
    return false; // the group is empty
  }
}

async function groupGone(pid) {
  for (let waited = 0; waited < 10000; waited += 100) {
    if (!signalGroup(pid, 0)) return;
    await new Promise((resolve) => setTimeout(resolve, 100));
  }
  signalGroup(pid, 'SIGKILL');
  for (let waited = 0; waited < 2000 && signalGroup(pid, 0); waited += 100) await new Promise((resolve) => setTimeout(resolve, 100));
}

describe('a file picked in the window\'s file chooser', () => {
  let temporary;
  let source;
  let places;
  let child;

  before(async () => {
    if (!process.env.DBUS_SESSION_BUS_ADDRESS) return;
    temporary = temporaryHome();
    const program = await startProgram({
      temporary,
      language: 'zh-CN',
      prepare: (home) => {
        mkdirSync(join(home, 'Documents'), { recursive: true });
        source = join(home, 'Documents', 'picked paper.pdf');
        const bytes = Buffer.from(noiseBytes(SIZE));
        bytes.write('%PDF-1.7\n', 0, 'latin1');
        writeFileSync(source, bytes);
      },
    });
    try {
      await signInWithPhoneCode(program, '13900139000');
      const { session } = program;
      await waitFor(() => session.findElement('textarea'), { timeoutMs: 20000, what: 'the chat input' });
      const centre = `const centre = (element) => { const b = element.getBoundingClientRect(); return { x: b.x + b.width / 2, y: b.y + b.height / 2, left: b.x }; };`;
      places = await session.execute(`${centre}
        return { add: centre(document.querySelector('button[aria-label="添加"]')), send: centre(document.querySelector('button[aria-label="发送"]')) };`);
      await session.command('POST', `/element/${await session.findElement('button[aria-label="添加"]')}/click`, {});
      const item = await waitFor(() => session.findElement('[role=menuitem]'), { timeoutMs: 5000, what: 'the "+" menu' });
      places.item = await session.execute(`${centre} return centre(document.querySelector('[role=menuitem]'));`);
      await session.sendKeys(item, '\uE00C'); // Escape
      // Where the input is once a file is attached: a small one, removed again.
      const note = join(temporary.home, 'Documents', 'note.txt');
      writeFileSync(note, 'a note');
      await session.sendKeys(await session.findElement('input[data-testid="file-picker"]'), note);
      await waitFor(() => session.execute(`return !!document.querySelector('[data-testid=attachment-chip] button')`), { timeoutMs: 20000, what: 'the note\'s chip' });
      places.input = await session.execute(`${centre} return centre(document.querySelector('textarea'));`);
      await session.command('POST', `/element/${await session.findElement('[data-testid=attachment-chip] button')}/click`, {});
      await waitFor(() => session.execute(`return !document.querySelector('[data-testid=attachment-chip]')`), { what: 'the note\'s chip to go' });
      const rect = await session.windowRect();
      places.origin = { x: rect.x, y: rect.y };
      // The send button's left edge as the home page shows it, to know the page is up again.
      const shot = join(temporary.home, 'home.png');
      writeFileSync(shot, await session.screenshot());
      places.ready = pixel(places.send.left + 3, places.send.y, shot);
    } finally {
      await program.stop();
    }
    const env = { ...temporary.env };
    delete env.LUMENDESK_AUTOMATION;
    // A group of its own, so that its web processes go with it at the end.
    child = spawn(PROGRAM, [], { env, stdio: 'ignore', detached: true });
  });

  after(async () => {
    if (child && child.exitCode === null) {
      const exited = new Promise((resolve) => child.once('exit', resolve));
      signalGroup(child.pid, 'SIGTERM');
      await exited;
    }
    // The program's web processes may outlive it for a moment and still
    // write into its home (the shader cache); the home goes once they are gone.
    if (child) await groupGone(child.pid);
    temporary?.cleanup();
  });

  test('is copied by the host into the uploads and the task folder, byte for byte', { timeout: TEST_TIMEOUT }, async (t) => {
    if (!child) {
      t.skip('needs the session bus and keyring daemon of isolated-run.sh --keyring');
      return;
    }
    const { home } = temporary;
    const at = ({ x, y }) => [String(Math.round(places.origin.x + x)), String(Math.round(places.origin.y + y))];
    const expected = digest(readFileSync(source));
    const uploads = join(home, '.lumendesk', 'uploads');
    mkdirSync(uploads, { recursive: true, mode: 0o700 });
    const seen = new Set();
    const watcher = watch(uploads, (_, name) => name && seen.add(String(name)));
    try {
      try {
        await waitFor(() => pixel(places.origin.x + places.send.left + 3, places.origin.y + places.send.y) === places.ready, {
          timeoutMs: 30000,
          intervalMs: 250,
          what: 'the home page of the plain program',
        });
      } catch (error) {
        mkdirSync(ARTIFACTS, { recursive: true });
        execFileSync('import', ['-window', 'root', join(ARTIFACTS, 'picked-file-no-home-page.png')]);
        throw error;
      }
      await sleep(500);

      const before = region(...at(places.item));
      xdotool('mousemove', '--sync', ...at(places.add), 'click', '1');
      await waitFor(() => region(...at(places.item)) !== before, { timeoutMs: 5000, intervalMs: 100, what: 'the "+" menu' });
      await sleep(200);
      xdotool('mousemove', '--sync', ...at(places.item), 'click', '1');
      await typeInChooser(source, { delayMs: 5 });
      await sleep(300);
      mkdirSync(ARTIFACTS, { recursive: true });
      execFileSync('import', ['-window', 'root', join(ARTIFACTS, 'picked-file-chooser.png')]);
      xdotool('key', 'Return');

      const [upload] = await waitFor(() => {
        const found = filesNamed(uploads, '*.pdf');
        return found.length && statSync(found[0]).size === SIZE ? found : null;
      }, { timeoutMs: 30000, intervalMs: 100, what: 'the picked file in the uploads folder' });
      assert.equal(digest(readFileSync(upload)), expected, 'the upload');
      assert.equal(statSync(upload).mode & 0o777, 0o600);

      await waitFor(() => windowsTitled(CHOOSER_TITLE).length === 0, { what: 'the file chooser to close' });
      await sleep(scaled(500));
      execFileSync('import', ['-window', 'root', join(ARTIFACTS, 'picked-file-attached.png')]);
      xdotool('mousemove', '--sync', ...at(places.input), 'click', '1');
      xdotool('type', '--delay', '5', 'summarize');
      xdotool('key', 'Return');
      const stored = await waitFor(() => {
        const found = filesNamed(home, '*picked paper.pdf').filter((path) => path.includes('/attachments/'));
        return found.length ? found : null;
      }, { timeoutMs: 30000, what: 'the attachment in the task folder' });
      assert.equal(stored.length, 1, stored.join('\n'));
      assert.equal(digest(readFileSync(stored[0])), expected, 'the attachment in the task folder');
      assert.deepEqual([...seen].filter((name) => name.includes('.lumendesk-page-')), [], 'no slice of the byte path was written');
    } catch (error) {
      mkdirSync(ARTIFACTS, { recursive: true });
      execFileSync('import', ['-window', 'root', join(ARTIFACTS, 'picked-file-failed.png')]);
      throw error;
    } finally {
      watcher.close();
    }
  });
});
