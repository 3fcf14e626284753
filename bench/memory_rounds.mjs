// The web process over a long session in the program's own window: ROUNDS
// (default 50) compressed rounds of use on one start, each opening a stored
// task with formulas and scrolling it, opening a second one, reopening the
// first, the settings dialog (its pages in turn) and the skills page, then
// the home page again. The web processes' proportional set size and
// anonymous memory are read after every round once the page has settled;
// the page cannot ask for a collection, so a figure is the median of three
// readings (rounds n-1 to n+1), one taken before a collection deciding
// nothing. The baseline is the same process at round BENCH_BASE_ROUND
// (default 5); the ratio of the last rounds to it is printed, never
// asserted. BENCH_ROUNDS changes the rounds; BENCH_KINDS (a comma list of
// tasks, knowledge, settings, skills, data; all by default) keeps only those
// uses in a round, to see which of them grows.
import { execFileSync } from 'node:child_process';
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { clickButton, processesWithHome, startProgram } from '../tests/window/program.mjs';
import { signInWithPhoneCode } from '../tests/window/shell_support.mjs';
import { openTask, storeTask } from '../tests/window/stored_task.mjs';
import { waitFor } from '../tests/window/webdriver.mjs';
import { MESSAGE_READ } from './message_read.mjs';

const ROUNDS = Number(process.env.BENCH_ROUNDS || 50);
const BASE_ROUND = Number(process.env.BENCH_BASE_ROUND || 5);
const SETTLE_MS = 1500;
const KINDS = new Set((process.env.BENCH_KINDS || 'tasks,knowledge,settings,skills,data').split(',').map((kind) => kind.trim()));

function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return '';
  }
}

// Kilobytes of the web processes: { pss, anonymous }.
function webMemory(home) {
  let pss = 0;
  let anonymous = 0;
  for (const pid of processesWithHome(home).filter((one) => commandOf(one).includes('WebKitWebProcess'))) {
    try {
      const rollup = readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8');
      pss += Number(/^Pss:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
      anonymous += Number(/^Anonymous:\s+(\d+)/m.exec(rollup)?.[1] ?? 0);
    } catch {
      // Gone meanwhile.
    }
  }
  return { pss, anonymous };
}

const median = (values) => {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
};
const mib = (kilobytes) => `${(kilobytes / 1024).toFixed(1)} MiB`;
const pause = (ms) => new Promise((resolve) => setTimeout(resolve, ms));

const route = (session, path) => session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));`, [path]);

// Scrolls the task's conversation to its end and back, a screenful a frame.
const SCROLL_THROUGH = `
  const box = document.querySelector('[data-testid=task-main] [data-testid=message-area]');
  (async () => {
    const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
    for (let i = 0; i < 60 && box.scrollTop + box.clientHeight < box.scrollHeight - 2; i++) {
      box.scrollTop += box.clientHeight;
      await frame();
    }
    await new Promise((resolve) => setTimeout(resolve, 300));
    box.scrollTop = 0;
    await frame();
    done(true);
  })();`;

const MAKE_ZIP = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("rounds-helper/SKILL.md", "---\\nname: Rounds helper\\ndescription: Sorts notes.\\n---\\n\\n# Rounds helper\\n\\nSorts notes.\\n")
    archive.writestr("rounds-helper/notes.md", "A note.\\n" * 20000)
`;

// A text file and a binary one read, the long task's messages selected, and
// an archive's import previewed and dropped, all as the page calls them.
const DATA_USES = `
  const [text, binary, archive, query] = arguments;
  const ipc = window.__LUMENDESK_IPC__;
  (async () => {
    const read = await ipc.invoke('plugin:fs|read_text_file', { path: text });
    const bytes = await ipc.invoke('plugin:fs|read_file', { path: binary });
    const rows = await ipc.invoke('plugin:sql|select', { db: 'sqlite:lumendesk.db', query, values: ['rounds-turns'] });
    const preview = await ipc.invoke('preview_skill_import', { sourcePath: archive });
    await ipc.invoke('discard_skill_import_preview', { importToken: preview.importToken });
    done({ read: read.length, bytes: bytes.length, rows: rows.length });
  })().catch((error) => done({ error: String(error) }));`;

const program = await startProgram({ language: 'zh-CN' });
try {
  const { session, home } = program;
  await session.setScriptTimeout(120000);
  await signInWithPhoneCode(program, '13900139000');
  // A conversation with formulas and a list, and a longer task of turns.
  const answer = Array.from({ length: 400 }, (_, index) => `${index + 1}. Step ${index + 1}: $y_{${index}} = \\sqrt{${index} + x^2}$`).join('\n');
  await storeTask(session, 'rounds-formulas', [
    { type: 'user', content: 'Derive the steps.' },
    { type: 'text', content: `Here they are:\n\n${answer}\n\n$$\\int_0^1 x^2 \\, dx = \\frac{1}{3}$$` },
  ]);
  await storeTask(session, 'rounds-turns', { kind: 'many-messages', count: 400 });
  const files = { text: join(home, 'rounds-notes.txt'), binary: join(home, 'rounds-figure.bin'), archive: join(home, 'rounds-helper.zip') };
  writeFileSync(files.text, '第一段：检索与推理。Retrieval and reasoning in long documents.\n'.repeat(30000));
  writeFileSync(files.binary, Buffer.alloc(1 << 20, 7));
  execFileSync('python3', ['-c', MAKE_ZIP, files.archive]);

  const readings = [];
  for (let round = 1; round <= ROUNDS; round++) {
    if (KINDS.has('tasks')) {
      for (const id of ['rounds-formulas', 'rounds-turns', 'rounds-formulas']) {
        await openTask(session, id);
        await session.executeAsync(SCROLL_THROUGH);
      }
    }
    if (KINDS.has('knowledge')) {
      await route(session, '/knowledge');
      await waitFor(() => session.execute(`return location.pathname === '/knowledge'`), { what: 'the knowledge page' });
    }
    if (KINDS.has('settings')) {
      await clickButton(session, '设置');
      for (const page of ['通用', '模型', '技能', '数据', '关于']) await clickButton(session, page, 'dialog');
      await session.execute(`document.dispatchEvent(new KeyboardEvent('keydown', { key: 'Escape', bubbles: true }))`);
      await waitFor(() => session.execute(`return document.querySelectorAll('[role=dialog]').length === 0`), { what: 'the settings to close' });
    }
    if (KINDS.has('skills')) {
      await route(session, '/skills');
      await waitFor(() => session.execute(`return location.pathname === '/skills' && document.body.innerText.length > 0`), { what: 'the skills page' });
      await pause(300);
    }
    if (KINDS.has('data')) {
      const used = await session.executeAsync(DATA_USES, [files.text, files.binary, files.archive, MESSAGE_READ], { timeoutMs: 60000 });
      if (used.error || used.rows !== 400) throw new Error(`the reads, select and import preview failed: ${JSON.stringify(used)}`);
    }
    await route(session, '/');
    await waitFor(() => session.execute(`return !document.querySelector('[data-testid=task-main]')`), { what: 'the home page' });
    await pause(SETTLE_MS);
    const memory = webMemory(home);
    readings.push(memory);
    const nodes = await session.execute(`return document.getElementsByTagName('*').length`);
    process.stderr.write(`round ${round}: web process ${mib(memory.pss)} PSS, ${mib(memory.anonymous)} anonymous, ${nodes} elements\n`);
  }

  // Rounds n-1 to n+1 (readings[n - 1] is round n's), the last round's the
  // last three.
  const around = (round, field) => median(readings.slice(Math.max(0, round - 2), Math.min(readings.length, round + 1)).map((one) => one[field]));
  console.log(`web process over ${ROUNDS} rounds on one start (median of the readings of rounds n-1 to n+1; round ${ROUNDS}: the last three):`);
  for (const field of ['pss', 'anonymous']) {
    const base = around(BASE_ROUND, field);
    const last = median(readings.slice(-3).map((one) => one[field]));
    const middle = around(Math.floor(ROUNDS / 2), field);
    console.log(`  ${field.padEnd(10)} round ${BASE_ROUND} ${mib(base)}, round ${Math.floor(ROUNDS / 2)} ${mib(middle)}, round ${ROUNDS} ${mib(last)}; ratio to round ${BASE_ROUND}: ${(last / base).toFixed(2)}x`);
  }
} finally {
  await program.stop();
}
