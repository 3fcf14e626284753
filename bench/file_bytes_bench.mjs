// Large files through the interface of the real program against `cp` of the
// same file, in alternating runs in one session: a PDF attached in the chat
// input and sent (stored in the uploads folder, then copied into the task's
// folder) and a file added on the knowledge page, each timed from handing
// the file to the page's file input until it lies whole where it belongs;
// meanwhile a 10 ms page timer records the page's longest gap. Prints
// medians and ratios, never asserts. BENCH_RUNS changes the number of runs
// (default 3), BENCH_ATTACH_MB and BENCH_KNOWLEDGE_MB the sizes (60 and 20).
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { OWN_ORIGIN, startProgram, waitForPage } from '../tests/window/program.mjs';
import { signInWithPhoneCode } from '../tests/window/shell_support.mjs';
import { KEYS, waitFor } from '../tests/window/webdriver.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 3);
const ATTACH_MB = Number(process.env.BENCH_ATTACH_MB || 60);
const KNOWLEDGE_MB = Number(process.env.BENCH_KNOWLEDGE_MB || 20);
const INPUT = '描述您的研究任务，或直接提问...';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

function timed(run) {
  const start = performance.now();
  run();
  return performance.now() - start;
}

// `cp` alone, and `cp` with the copy flushed to the disk as the program
// flushes what it writes.
function copies(from, to) {
  const plain = timed(() => execFileSync('cp', [from, to]));
  rmSync(to, { force: true });
  const synced = timed(() => {
    execFileSync('cp', [from, to]);
    execFileSync('sync', ['-f', to]);
  });
  rmSync(to, { force: true });
  return { plain, synced };
}

const filesBelow = (folder, name) =>
  existsSync(folder) ? execFileSync('find', [folder, '-type', 'f', '-name', name], { encoding: 'utf8' }).split('\n').filter(Boolean) : [];

const START_TIMER = `
  window.__gap = { last: performance.now(), longest: 0 };
  clearInterval(window.__gapTimer);
  window.__gapTimer = setInterval(() => { const now = performance.now(); window.__gap.longest = Math.max(window.__gap.longest, now - window.__gap.last); window.__gap.last = now; }, 10);`;
const STOP_TIMER = 'clearInterval(window.__gapTimer); return window.__gap.longest';

async function attachAndSend(session, home, source, size) {
  await session.navigate(`${OWN_ORIGIN}/`);
  await waitForPage(session, '/');
  const box = await waitFor(() => session.findElement(`textarea[placeholder="${INPUT}"]`), { timeoutMs: 20000, what: 'the home page\'s input' });
  await session.execute(START_TIMER);
  const name = source.split('/').pop();
  const picker = await session.findElement('input[data-testid="file-picker"]');
  const start = performance.now();
  await session.sendKeys(picker, source);
  await waitFor(
    () => session.execute(`return [...document.querySelectorAll('[data-testid=attachment-chip]')].some((chip) => chip.textContent.includes(arguments[0]) && !chip.querySelector('.animate-spin'))`, [name]),
    { timeoutMs: 600000, intervalMs: 10, what: 'the stored attachment' },
  );
  const stored = performance.now() - start;
  await session.sendKeys(box, '总结这篇论文');
  await session.sendKeys(box, KEYS.ENTER);
  await waitFor(() => filesBelow(home, name).some((path) => path.includes('/attachments/') && statSync(path).size === size) || null, {
    timeoutMs: 600000,
    intervalMs: 10,
    what: 'the attachment in the task folder',
  });
  const ms = performance.now() - start;
  const gap = await session.execute(STOP_TIMER);
  return { ms, stored, gap };
}

async function uploadToKnowledge(session, home, source, size) {
  await session.navigate(`${OWN_ORIGIN}/knowledge`);
  await waitForPage(session, '/knowledge');
  await session.execute(START_TIMER);
  const name = source.split('/').pop();
  const input = await session.findElement('input[data-testid="knowledge-files"]');
  const start = performance.now();
  await session.sendKeys(input, source);
  await waitFor(() => session.execute(`return document.body.textContent.includes('成功添加 1 个文件')`), {
    timeoutMs: 600000,
    intervalMs: 10,
    what: 'the added document',
  });
  const ms = performance.now() - start;
  const gap = await session.execute(STOP_TIMER);
  const kept = filesBelow(join(home, '.lumendesk', 'knowledge'), `*_${name}`);
  if (!kept.some((path) => statSync(path).size === size)) throw new Error(`the knowledge file is not whole: ${kept.join(', ')}`);
  for (const path of kept) rmSync(path, { force: true });
  return { ms, gap };
}

if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('run through bench/run-file-bytes-bench (a session bus with a keyring is needed)');
let sources;
const program = await startProgram({
  language: 'zh-CN',
  prepare: (home) => {
    sources = join(home, 'Documents');
    mkdirSync(sources, { recursive: true });
  },
});
try {
  const { session, home } = program;
  await session.setScriptTimeout(600000);
  await signInWithPhoneCode(program, '13900139000');
  const rows = [];
  for (const [flow, mb] of [['attach + send', ATTACH_MB], ['knowledge upload', KNOWLEDGE_MB]]) {
    if (!mb) continue;
    const size = mb * 1024 * 1024;
    const page = [];
    const storedMs = [];
    const gaps = [];
    const plain = [];
    const synced = [];
    for (let run = 0; run < RUNS; run++) {
      const source = join(sources, `paper-${flow.startsWith('attach') ? 'a' : 'k'}${run}.pdf`);
      const bytes = Buffer.alloc(size);
      for (let i = 0; i < size; i += 4096) bytes[i] = (i / 4096 + run) & 255;
      bytes.write('%PDF-1.7\n', 0, 'latin1');
      writeFileSync(source, bytes);
      const viaPage = async () => {
        const result = flow.startsWith('attach') ? await attachAndSend(session, home, source, size) : await uploadToKnowledge(session, home, source, size);
        page.push(result.ms);
        gaps.push(result.gap);
        if (result.stored !== undefined) storedMs.push(result.stored);
      };
      const baseline = () => {
        const copied = copies(source, join(sources, `copy-${run}.pdf`));
        plain.push(copied.plain);
        synced.push(copied.synced);
      };
      if (run % 2 === 0) {
        await viaPage();
        baseline();
      } else {
        baseline();
        await viaPage();
      }
    }
    rows.push({ flow, mb, page: median(page), stored: storedMs.length ? median(storedMs) : undefined, gap: Math.max(...gaps), cp: median(plain), synced: median(synced) });
  }
  console.log(`large files through the page vs cp of the same file, median of ${RUNS} alternating runs:`);
  for (const row of rows) {
    const stored = row.stored === undefined ? '' : ` (stored in the uploads folder after ${row.stored.toFixed(0)} ms)`;
    console.log(
      `  ${row.flow}, ${row.mb} MB: ${row.page.toFixed(0)} ms${stored}; cp ${row.cp.toFixed(0)} ms, ratio ${(row.page / row.cp).toFixed(2)}; `
        + `cp + sync ${row.synced.toFixed(0)} ms, ratio ${(row.page / row.synced).toFixed(2)}; longest page timer gap ${row.gap.toFixed(0)} ms`,
    );
  }
} finally {
  await program.stop();
}
