// Long conversations in the program's own window (WebKitGTK through
// WebKitWebDriver), each beside a small case of the same form and all beside
// the bare WebKitGTK window (build/bench/bare_window) scrolling a plain box of
// 5,000 paragraphs, in one session, alternating the order every round:
//   - a stored task whose answer is a 10,000-line list with a formula on
//     every line against one of 10 lines;
//   - stored tasks of 5,000 and 20,000 messages against one of 10.
// Each is opened as the task list opens it (a route change, no reload):
// the time to its first row drawn, then the frames over the first seconds
// (opening, drawing in the background); then it is scrolled down at a
// steady pace for SCROLL_MS or to its end. Frames are the page's animation
// frames; the window's thread is watched by a `greet` sent through the
// bridge every 10 ms (the bare window's echo handler stands for it there):
// its longest round trip is how long that thread was held, at most.
// Prints medians with their spread (lowest–highest) and the ratios to the
// small case and to the bare box; never asserts. BENCH_RUNS, BENCH_LINES,
// BENCH_SCROLL_PX and BENCH_SCROLL_MS change the runs.
import { join } from 'node:path';
import { startProgram } from '../tests/window/program.mjs';
import { signInWithPhoneCode } from '../tests/window/shell_support.mjs';
import { OPEN_TASK, TASK_ROWS, openTask, storeTask } from '../tests/window/stored_task.mjs';
import { startDriver, temporaryHome, waitFor } from '../tests/window/webdriver.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 5);
const LINES = Number(process.env.BENCH_LINES || 10000);
const SCROLL_PX = Number(process.env.BENCH_SCROLL_PX || 400);
const SCROLL_MS = Number(process.env.BENCH_SCROLL_MS || 8000);
const WATCH_MS = 3000;
const LONG_FRAME_MS = 100;
const PROBE_MS = 10;

// Runs in a page: frames and probe round trips while `busy()` holds.
// `probe()` returns a promise settled by the window's thread.
const MEASURE = `
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const watch = (from, busy, probe) =>
    new Promise((resolve) => {
      const frames = [];
      let held = 0;
      let waiting = false;
      const timer = setInterval(() => {
        if (waiting) return;
        waiting = true;
        const sent = performance.now();
        probe().then(() => {
          held = Math.max(held, performance.now() - sent);
          waiting = false;
        });
      }, ${PROBE_MS});
      const tick = (time) => {
        frames.push(time);
        if (busy()) return requestAnimationFrame(tick);
        clearInterval(timer);
        let longest = 0;
        let long = 0;
        for (let i = 0; i < frames.length; i++) {
          const length = frames[i] - (i ? frames[i - 1] : from);
          longest = Math.max(longest, length);
          if (length > ${LONG_FRAME_MS}) long++;
        }
        resolve({ longest, long, held, took: frames[frames.length - 1] - from, frames: frames.length });
      };
      requestAnimationFrame(tick);
    });
  // Down at a steady pace for SCROLL_MS or until the end shows.
  const scrollDown = async (box, probe, atEnd) => {
    const start = performance.now();
    let done = false;
    const scrolling = watch(start, () => !done, probe);
    for (;;) {
      await nextFrame();
      if (performance.now() - start > ${SCROLL_MS}) break;
      if (box.scrollHeight - box.scrollTop - box.clientHeight < 2 && atEnd()) break;
      box.scrollTop += ${SCROLL_PX};
    }
    done = true;
    return scrolling;
  };`;

// Opens the stored task `arguments[0]` in the program and waits for the row
// starting with `arguments[1]`; `arguments[2]` starts the last row.
const RUN_TASK = `
  ${MEASURE}
  const [id, first, last] = arguments;
  ${TASK_ROWS}
  (async () => {
    await nextFrame();
    await nextFrame();
    const start = performance.now();
    const opening = watch(start, () => performance.now() - start < ${WATCH_MS}, probe);
    ${OPEN_TASK}
    const shown = await new Promise((resolve) => {
      const look = () => {
        if (rowStarting(first, false)) requestAnimationFrame(() => resolve(performance.now() - start));
        else requestAnimationFrame(look);
      };
      look();
    });
    const open = await opening;
    const box = area();
    const scroll = await scrollDown(box, probe, () => {
      const row = rowStarting(last, true);
      return row && row.getBoundingClientRect().top < box.getBoundingClientRect().bottom;
    });
    done({ shown, open, scroll });
  })().catch((error) => done({ error: String(error && error.stack || error) }));`;

// The bare window: a plain box of 5,000 paragraphs put in, then scrolled.
const RUN_BARE = `
  ${MEASURE}
  const probe = () => window.webkit.messageHandlers.echo.postMessage('probe');
  (async () => {
    const box = document.createElement('div');
    box.style.cssText = 'height: 100vh; overflow-y: auto; padding: 16px 24px';
    for (let i = 0; i < 5000; i++) {
      const paragraph = document.createElement('p');
      paragraph.textContent = 'Paragraph ' + i + ': a line of plain text in a plain box.';
      box.append(paragraph);
    }
    document.body.replaceChildren(box);
    document.body.style.margin = '0';
    await nextFrame();
    await nextFrame();
    const start = performance.now();
    const open = await watch(start, () => performance.now() - start < ${WATCH_MS}, probe);
    const scroll = await scrollDown(box, probe, () => box.lastElementChild.getBoundingClientRect().top < box.getBoundingClientRect().bottom);
    done({ shown: 0, open, scroll });
  })().catch((error) => done({ error: String(error && error.stack || error) }));`;

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

// "median (lowest–highest)"
function figure(values, unit) {
  const text = (value) => (unit === 'ms' ? value.toFixed(0) : String(value));
  return `${text(median(values))}${unit === 'ms' ? ' ms' : ''} (${text(Math.min(...values))}–${text(Math.max(...values))})`;
}

const ratio = (a, b) => (b > 0 ? `${(a / b).toFixed(2)}x` : '-');

// The bare baseline runs in its own window for the whole session.
const bareHome = temporaryHome({ LUMENDESK_AUTOMATION: '1' });
const bareDriver = await startDriver({ env: bareHome.env });
const bare = await bareDriver.newSession({ binary: join(import.meta.dirname, '..', 'build', 'bench', 'bare_window') });
await bare.setScriptTimeout(180000);
await waitFor(() => bare.execute(`return document.readyState === 'complete'`), { timeoutMs: 30000, what: 'the bare window to load' });

const program = await startProgram({ language: 'zh-CN' });
const results = new Map();
const record = (name, run) => {
  if (run.error) throw new Error(`${name}: ${run.error}`);
  if (!results.has(name)) results.set(name, []);
  results.get(name).push(run);
};
try {
  const { session } = program;
  await session.setScriptTimeout(180000);
  await signInWithPhoneCode(program, '13900139000');

  const MESSAGES = [5000, 20000];
  const cases = [
    { name: `${LINES}-line answer`, messages: { kind: 'long-answer', lines: LINES }, first: 'Line 1:', last: `Line ${LINES}:` },
    { name: '10-line answer', messages: { kind: 'long-answer', lines: 10 }, first: 'Line 1:', last: 'Line 10:' },
    ...MESSAGES.map((count) => ({ name: `${count}-message task`, messages: { kind: 'many-messages', count }, first: 'Question 0', last: `Answer ${count - 1}` })),
    { name: '10-message task', messages: { kind: 'many-messages', count: 10 }, first: 'Question 0', last: 'Answer 9' },
  ];
  // A task of its own for every run, stored before anything is timed.
  for (const [index, one] of cases.entries()) for (let run = 0; run < RUNS; run++) await storeTask(session, `bench-${index}-${run}`, one.messages);
  // KaTeX and the task page's code are loaded once, before the clock.
  await storeTask(session, 'bench-warm', { kind: 'long-answer', lines: 1 });
  await openTask(session, 'bench-warm');
  await waitFor(() => session.execute(`return !!document.querySelector('[data-testid=task-main] .math')`), { timeoutMs: 30000, what: 'a typeset formula' });

  const home = async () => {
    await session.execute(`history.pushState({}, '', '/'); dispatchEvent(new PopStateEvent('popstate'));`);
    await waitFor(() => session.execute(`return !document.querySelector('[data-testid=task-main]')`), { timeoutMs: 30000, what: 'the home page' });
    await new Promise((resolve) => setTimeout(resolve, 500));
  };
  for (let run = 0; run < RUNS; run++) {
    const order = run % 2 ? [...cases.entries()].reverse() : [...cases.entries()];
    // WebKitWebDriver now and then fails to read back the bare window's
    // result ("Could not parse script result"); the box is built anew each
    // time, so that run is taken again.
    const runBare = async () => {
      for (let attempt = 1; ; attempt++) {
        try {
          return record('bare', await bare.executeAsync(RUN_BARE, [], { timeoutMs: 180000 }));
        } catch (error) {
          if (attempt > 2 || !/Could not parse script result/.test(String(error?.message ?? error))) throw error;
          process.stderr.write(`the bare window's result was unreadable; run ${run + 1} taken again\n`);
        }
      }
    };
    if (run % 2 === 0) await runBare();
    for (const [index, one] of order) {
      await home();
      record(one.name, await session.executeAsync(RUN_TASK, [`bench-${index}-${run}`, one.first, one.last], { timeoutMs: 180000 }));
    }
    if (run % 2) await runBare();
    process.stderr.write(`round ${run + 1} of ${RUNS} done\n`);
  }

  const rows = [
    ['first row drawn', (one) => one.shown, 'ms'],
    [`opening (${WATCH_MS / 1000} s): frames over ${LONG_FRAME_MS} ms`, (one) => one.open.long, 'count'],
    ['opening: longest frame', (one) => one.open.longest, 'ms'],
    ['opening: window thread held (longest greet)', (one) => one.open.held, 'ms'],
    [`scrolling (${SCROLL_PX} px/frame, ${SCROLL_MS / 1000} s at most): frames over ${LONG_FRAME_MS} ms`, (one) => one.scroll.long, 'count'],
    ['scrolling: longest frame', (one) => one.scroll.longest, 'ms'],
    ['scrolling: frames a second', (one) => (one.scroll.frames * 1000) / one.scroll.took, 'rate'],
    ['scrolling: window thread held (longest greet)', (one) => one.scroll.held, 'ms'],
  ];
  const show = (values, unit) => (unit === 'rate' ? `${median(values).toFixed(1)} (${Math.min(...values).toFixed(1)}–${Math.max(...values).toFixed(1)})` : figure(values, unit));
  const pairs = [
    [cases[0].name, cases[1].name],
    [cases[2].name, cases[4].name],
    [cases[3].name, cases[4].name],
  ];
  console.log(`in the program's window, median (lowest–highest) of ${RUNS} alternating runs; bare = the bare WebKitGTK window scrolling 5,000 paragraphs`);
  for (const [big, small] of pairs) {
    console.log(`${big} against the ${small}:`);
    for (const [what, value, unit] of rows) {
      const a = results.get(big).map(value);
      const b = results.get(small).map(value);
      const line = `  ${what.padEnd(72)} ${show(a, unit).padEnd(22)} ${small}: ${show(b, unit).padEnd(22)} ratio ${ratio(median(a), median(b))}`;
      // The bare box is only scrolled: it has no opening of its own.
      const againstBare = what.startsWith('scrolling') ? `   bare: ${show(results.get('bare').map(value), unit)}` : '';
      console.log(line + againstBare);
    }
  }
} finally {
  await program.stop();
  await bare.end();
  await bareDriver.stop();
  bareHome.cleanup();
}
