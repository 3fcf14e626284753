// window-test-session: private-network
// A skills command whose validator takes seconds runs beside the window, not
// in it: while the validator child is running, the page's timer keeps its
// beat and other bridge calls are answered at once; the skills commands
// still answer one after another in the order they were sent.
import { after, before, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { programWithSlowValidator } from './slow_python.mjs';
import { temporaryHome, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = 120000;
const VALIDATOR_SECONDS = 6;

const MAKE_ZIP = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("slow-notes/SKILL.md", "---\\nname: Slow notes\\ndescription: Sorts notes.\\n---\\n\\n# Slow notes\\n\\nSorts notes.\\n")
`;

describe('skills commands and a slow validator', () => {
  let program;
  let temporary;
  let archive;

  before(async () => {
    temporary = temporaryHome();
    archive = join(temporary.home, 'slow-notes.zip');
    execFileSync('python3', ['-c', MAKE_ZIP, archive]);
    const binary = programWithSlowValidator(temporary.home, VALIDATOR_SECONDS);
    program = await startProgram({ temporary, env: { LUMENDESK_PROGRAM: binary } });
  });

  after(async () => {
    await program?.stop();
    temporary?.cleanup();
  });

  test('the page keeps running while the validator does', { timeout: TEST_TIMEOUT }, async () => {
    const { session, home } = program;
    await session.execute(
      `const [archive] = arguments;
       const state = { ticks: 0, longestGap: 0, answers: [] };
       window.__slowValidator = state;
       let last = performance.now();
       state.timer = setInterval(() => {
         const now = performance.now();
         if (state.measuring) state.longestGap = Math.max(state.longestGap, now - last);
         last = now;
         state.ticks += 1;
       }, 20);
       const ipc = window.__LUMENDESK_IPC__;
       const note = (name) => (value) => state.answers.push({ name, ok: true, value });
       const fail = (name) => (error) => state.answers.push({ name, ok: false, error });
       ipc.invoke('preview_skill_import', { sourcePath: archive }).then(note('preview'), fail('preview'));
       ipc.invoke('list_installed_skills').then(note('list'), fail('list'));`,
      [archive],
    );
    const marker = join(home, 'validator-started');
    await waitFor(() => existsSync(marker), { timeoutMs: 30000, what: 'the validator to start' });
    await session.execute('window.__slowValidator.measuring = true; window.__slowValidator.ticksAtStart = window.__slowValidator.ticks;');

    // A bridge call while the validator runs is answered at once.
    const greeting = await session.executeAsync(
      `const started = performance.now();
       window.__LUMENDESK_IPC__.invoke('greet', { name: 'timer' }).then(
         (value) => done({ value, ms: performance.now() - started }),
         (error) => done({ error }));`,
    );
    assert.match(greeting.value, /^Hello, timer!/);
    assert.ok(greeting.ms < 1500, `greet took ${greeting.ms} ms during the validator`);
    // Read a few of the timer's periods later, the validator still running:
    // a quick greet alone can come back within one period.
    const during = await session.executeAsync(
      `setTimeout(() => {
         const s = window.__slowValidator;
         done({ answers: s.answers.length, ticks: s.ticks - s.ticksAtStart });
       }, 200);`,
    );
    assert.equal(during.answers, 0, 'the preview and the listing wait for the validator');

    const state = await waitFor(
      () => session.execute('const s = window.__slowValidator; return s.answers.length === 2 ? s : undefined;'),
      { timeoutMs: 60000, what: 'the preview and the listing' },
    );
    await session.execute('clearInterval(window.__slowValidator.timer)');
    assert.deepEqual(state.answers.map((answer) => answer.name), ['preview', 'list'], 'answers in the order sent');
    const [preview, list] = state.answers;
    assert.equal(preview.ok, true, JSON.stringify(preview));
    assert.equal(preview.value.skillCode, 'slow-notes');
    assert.equal(list.ok, true, JSON.stringify(list));
    assert.ok(Array.isArray(list.value));
    assert.ok(during.ticks > 0, 'the page\'s timer ran while the validator did');
  });
});
