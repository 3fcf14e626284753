// Large files through the interface of the real program against `cp` of the
// same file, in alternating pairs in one session: a PDF attached in the chat
// input and sent (stored in the uploads folder, then copied into the task's
// folder) and a file added on the knowledge page, each timed until it lies
// whole where it belongs; meanwhile a 10 ms page timer records the page's
// longest gap (for a send, until the task page has also drawn the sent
// message with its attachment, whose time is printed beside). Two ways in,
// each timed from the moment the page has the file: through the window's
// file chooser (the host copies the picked file natively; the chooser's
// own time from its confirming key to handing the file over is printed
// apart), and through the byte path (the page sends
// the file's bytes: a pasted or dragged file), the file handed to the page's
// file input by WebDriver. The web view answers file choosers itself while
// WebDriver drives it, so the chooser rows run the plain program, reached
// through WebKit's remote inspector, with the chooser worked by xdotool.
// Every figure is the median of the pairs with its spread (lowest–highest);
// a ratio is taken within each pair, then its median. Never asserts.
// BENCH_RUNS changes the number of pairs (default 5), BENCH_ATTACH_MB and
// BENCH_KNOWLEDGE_MB the sizes (comma-separated lists; 60,200 and 20),
// BENCH_WAYS=byte leaves the chooser rows out.
import { execFileSync } from 'node:child_process';
import { mkdirSync, rmSync, statSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { OWN_ORIGIN, startProgram, waitForPage } from '../tests/window/program.mjs';
import { filesNamed, signInWithPhoneCode, typeInChooser, xdotool } from '../tests/window/shell_support.mjs';
import { KEYS, sleep, temporaryHome, waitFor } from '../tests/window/webdriver.mjs';
import { withPlainProgram } from './page_inspector.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 5);
const sizes = (text) => String(text).split(',').map(Number).filter((mb) => mb > 0);
const ATTACH_MB = sizes(process.env.BENCH_ATTACH_MB ?? '60,200');
const KNOWLEDGE_MB = sizes(process.env.BENCH_KNOWLEDGE_MB ?? '20');
const CHOOSER_ROWS = process.env.BENCH_WAYS !== 'byte';
const INPUT = '描述您的研究任务，或直接提问...';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// "median (lowest–highest)" with `digits` decimals.
function spread(values, digits = 0) {
  const text = (value) => value.toFixed(digits);
  return `${text(median(values))} (${text(Math.min(...values))}–${text(Math.max(...values))})`;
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
  // The longest gap while the file was stored, and the timer afresh for the send.
  const storingGap = await session.execute('const longest = window.__gap.longest; window.__gap.longest = 0; window.__gap.last = performance.now(); return longest');
  await session.sendKeys(box, '总结这篇论文');
  await session.sendKeys(box, KEYS.ENTER);
  await waitFor(() => filesNamed(home, name).some((path) => path.includes('/attachments/') && statSync(path).size === size) || null, {
    timeoutMs: 600000,
    intervalMs: 10,
    what: 'the attachment in the task folder',
  });
  const ms = performance.now() - start;
  // The send's gap runs on until the task page shows the message with its
  // attachment and has drawn it: a copy that lands before the page's first
  // render would otherwise leave that render out.
  await waitFor(
    () => session.execute(`return location.pathname === '/task' && [...document.querySelectorAll('[data-testid=user-message]')].some((message) => message.textContent.includes(arguments[0]) && message.textContent.includes('总结这篇论文'))`, [name]),
    { timeoutMs: 60000, intervalMs: 10, what: 'the sent message on the task page' },
  );
  const shown = performance.now() - start;
  const sendingGap = await session.executeAsync('requestAnimationFrame(() => requestAnimationFrame(() => { clearInterval(window.__gapTimer); done(window.__gap.longest) }))');
  return { ms, stored, shown, gap: Math.max(storingGap, sendingGap), storingGap, sendingGap };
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
  const kept = filesNamed(join(home, '.lumendesk', 'knowledge'), `*_${name}`);
  if (!kept.some((path) => statSync(path).size === size)) throw new Error(`the knowledge file is not whole: ${kept.join(', ')}`);
  for (const path of kept) rmSync(path, { force: true });
  return { ms, gap };
}

// Opens the page's file chooser on the file input `selector` (clicked as
// the user's action), types `source` into its location bar and confirms it.
// The time is taken from the moment the page has the file (its input's
// change event), as the byte path's rows start when WebDriver hands the
// file to the input; how long the chooser itself took from the confirming
// key to handing the file over is kept apart.
async function pickInChooser(page, selector, source) {
  await page.evaluate(`window.__pickedAt = 0; document.querySelector(${JSON.stringify(selector)}).addEventListener('change', () => { window.__pickedAt = Date.now() }, { once: true, capture: true }); document.querySelector(${JSON.stringify(selector)}).click()`, { gesture: true });
  await typeInChooser(source, { delayMs: 2 });
  await sleep(200);
  await page.evaluate(START_TIMER);
  const confirmed = Date.now();
  xdotool('key', 'Return');
  const handed = await waitFor(() => page.evaluate('window.__pickedAt'), { timeoutMs: 15000, intervalMs: 5, what: 'the picked file in the page' });
  return { handed, chooser: handed - confirmed };
}

const clickText = (selector, text) => `[...document.querySelectorAll(${JSON.stringify(selector)})].find((element) => element.textContent.includes(${JSON.stringify(text)}))?.click()`;

async function attachAndSendPicked(page, home, source, size) {
  await page.evaluate(clickText('a,button', '新建对话'));
  await waitFor(() => page.evaluate(`location.pathname === '/' && !!document.querySelector('textarea[placeholder="${INPUT}"]')`), { timeoutMs: 20000, what: 'the home page\'s input' });
  const name = source.split('/').pop();
  const { handed, chooser } = await pickInChooser(page, 'input[data-testid="file-picker"]', source);
  await waitFor(
    () => page.evaluate(`[...document.querySelectorAll('[data-testid=attachment-chip]')].some((chip) => chip.textContent.includes(${JSON.stringify(name)}) && !chip.querySelector('.animate-spin'))`),
    { timeoutMs: 600000, intervalMs: 10, what: 'the stored attachment' },
  );
  const stored = Date.now() - handed;
  const storingGap = await page.evaluate('(() => { const longest = window.__gap.longest; window.__gap.longest = 0; window.__gap.last = performance.now(); return longest })()');
  await page.evaluate(`document.querySelector('button[aria-label="发送"]').click()`);
  await waitFor(() => filesNamed(home, name).some((path) => path.includes('/attachments/') && statSync(path).size === size) || null, {
    timeoutMs: 600000,
    intervalMs: 10,
    what: 'the attachment in the task folder',
  });
  const ms = Date.now() - handed;
  const sendingGap = await page.evaluate(`(() => { ${STOP_TIMER} })()`);
  return { ms, stored, gap: Math.max(storingGap, sendingGap), storingGap, sendingGap, chooser };
}

async function uploadPickedToKnowledge(page, home, source, size) {
  // A route change inside the page, as its own links make: looking for the
  // link by its name found none on the task page the last row left open.
  await page.evaluate(`history.pushState({}, '', '/knowledge'); dispatchEvent(new PopStateEvent('popstate'))`);
  await waitFor(() => page.evaluate(`location.pathname === '/knowledge' && !!document.querySelector('input[data-testid="knowledge-files"]')`), { timeoutMs: 20000, what: 'the knowledge page' });
  await waitFor(() => page.evaluate(`!document.body.textContent.includes('成功添加')`), { timeoutMs: 10000, what: 'the last status to clear' });
  const name = source.split('/').pop();
  const { handed, chooser } = await pickInChooser(page, 'input[data-testid="knowledge-files"]', source);
  await waitFor(() => page.evaluate(`document.body.textContent.includes('成功添加 1 个文件')`), { timeoutMs: 600000, intervalMs: 10, what: 'the added document' });
  const ms = Date.now() - handed;
  const gap = await page.evaluate(`(() => { ${STOP_TIMER} })()`);
  const kept = filesNamed(join(home, '.lumendesk', 'knowledge'), `*_${name}`);
  if (!kept.some((path) => statSync(path).size === size)) throw new Error(`the knowledge file is not whole: ${kept.join(', ')}`);
  for (const path of kept) rmSync(path, { force: true });
  return { ms, gap, chooser };
}

function sourceFile(folder, flow, run, size) {
  const source = join(folder, `paper-${flow.startsWith('attach') ? 'a' : 'k'}${run}.pdf`);
  const bytes = Buffer.alloc(size);
  for (let i = 0; i < size; i += 4096) bytes[i] = (i / 4096 + run) & 255;
  bytes.write('%PDF-1.7\n', 0, 'latin1');
  writeFileSync(source, bytes);
  return source;
}

// One flow's runs, each beside a cp of the same file, in alternating order.
async function measure(flow, mb, folder, viaPage) {
  const size = mb * 1024 * 1024;
  const page = [];
  const storedMs = [];
  const shownMs = [];
  const chooserMs = [];
  const gaps = [];
  const phaseGaps = [];
  const plain = [];
  const synced = [];
  for (let run = 0; run < RUNS; run++) {
    const source = sourceFile(folder, flow, run, size);
    const onPage = async () => {
      const result = await viaPage(source, size);
      page.push(result.ms);
      gaps.push(result.gap);
      if (result.stored !== undefined) storedMs.push(result.stored);
      if (result.shown !== undefined) shownMs.push(result.shown);
      if (result.storingGap !== undefined) phaseGaps.push([result.storingGap, result.sendingGap]);
      if (result.chooser !== undefined) chooserMs.push(result.chooser);
    };
    const baseline = () => {
      const copied = copies(source, join(folder, `copy-${run}.pdf`));
      plain.push(copied.plain);
      synced.push(copied.synced);
    };
    if (run % 2 === 0) {
      await onPage();
      baseline();
    } else {
      baseline();
      await onPage();
    }
    rmSync(source, { force: true });
  }
  return {
    flow,
    mb,
    page,
    stored: storedMs.length ? storedMs : undefined,
    shown: shownMs.length ? shownMs : undefined,
    chooser: chooserMs.length ? chooserMs : undefined,
    gaps,
    phaseGaps: phaseGaps.length ? phaseGaps : undefined,
    cp: plain,
    synced,
    cpRatio: page.map((ms, i) => ms / plain[i]),
    syncedRatio: page.map((ms, i) => ms / synced[i]),
  };
}

function rowText(row) {
  const stored = row.stored === undefined ? '' : ` (stored in the uploads folder after ${spread(row.stored)} ms${row.shown === undefined ? '' : `, the sent message on the task page after ${spread(row.shown)} ms`})`;
  const chooser = row.chooser === undefined ? '' : `; before that the chooser took ${spread(row.chooser)} ms from the confirming key to handing the file over`;
  const phases = row.phaseGaps === undefined ? '' : ` (while storing ${spread(row.phaseGaps.map(([storing]) => storing))} ms, while sending ${spread(row.phaseGaps.map(([, sending]) => sending))} ms)`;
  return `  ${row.flow}, ${row.mb} MB, ${row.way}: ${spread(row.page)} ms${stored}; cp ${spread(row.cp)} ms, ratio ${spread(row.cpRatio, 2)}; `
    + `cp + sync ${spread(row.synced)} ms, ratio ${spread(row.syncedRatio, 2)}; longest page timer gap ${spread(row.gaps)} ms${phases}${chooser}`;
}

// Each row as soon as it is measured (a later failure keeps it), then all of them in order.
function add(row) {
  rows.push(row);
  console.log(`row done: ${rowText(row)}`);
}

if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('run through bench/run-file-bytes-bench (a session bus with a keyring is needed)');
if (typeof WebSocket === 'undefined') throw new Error('run node with --experimental-websocket (bench/run-file-bytes-bench does)');
const temporary = temporaryHome();
const sources = join(temporary.home, 'Documents');
mkdirSync(sources, { recursive: true });
const flows = [...ATTACH_MB.map((mb) => ['attach + send', mb]), ...KNOWLEDGE_MB.map((mb) => ['knowledge upload', mb])];
const rows = [];
try {
  // The byte path, under WebDriver (which also signs in for the plain run).
  const program = await startProgram({ temporary, language: 'zh-CN' });
  try {
    const { session, home } = program;
    await session.setScriptTimeout(600000);
    await signInWithPhoneCode(program, '13900139000');
    for (const [flow, mb] of flows) {
      const viaPage = (source, size) => (flow.startsWith('attach') ? attachAndSend(session, home, source, size) : uploadToKnowledge(session, home, source, size));
      add({ way: 'byte path (no chooser)', ...(await measure(flow, mb, sources, viaPage)) });
    }
  } finally {
    await program.stop();
  }

  // The window's file chooser, in the plain program on the same home.
  if (CHOOSER_ROWS) {
    await withPlainProgram(temporary.env, async (page) => {
      await waitFor(() => page.evaluate(`!!document.querySelector('textarea[placeholder="${INPUT}"]')`).catch(() => false), { timeoutMs: 30000, what: 'the home page' });
      for (const [flow, mb] of flows) {
        const viaPage = (source, size) =>
          flow.startsWith('attach') ? attachAndSendPicked(page, temporary.home, source, size) : uploadPickedToKnowledge(page, temporary.home, source, size);
        add({ way: 'file chooser (native copy)', ...(await measure(flow, mb, sources, viaPage)) });
      }
    });
  }
} finally {
  temporary.cleanup();
}
console.log(`large files through the page vs cp of the same file, median (lowest–highest) of ${RUNS} alternating pairs:`);
for (const row of [...rows].sort((a, b) => a.flow.localeCompare(b.flow) || a.mb - b.mb || b.way.localeCompare(a.way))) console.log(rowText(row));
