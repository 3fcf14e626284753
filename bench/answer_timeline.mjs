// Where the web engine spends a long answer's long frames, by its own
// timeline: the 10,000-line answer opened and scrolled in the program's
// window as bench/first_paint.mjs opens and scrolls it (a route change, the
// first row, a 3 s opening watch, then SCROLL_PX a frame for SCROLL_MS or to
// the end, a `greet` sent every 10 ms), while WebKit's remote inspector
// records its Timeline domain (style recalculation, layout, painting,
// compositing, timers, animation frames, observer callbacks, scripts).
// Prints, for the opening and for the scroll: every task of the web
// process's main thread (one run-loop dispatch, a top-level record) over
// LONG_MS with its children in order and the time none of them covers, the
// work during every greet held over 50 ms, and the own time by kind (time
// inside a record's children is theirs) of all tasks and of the long ones;
// the scroll's repainting after steps that changed the content's height
// and after those that did not; then the composited layers of the message
// list after the scroll.
// The timeline is recorded in every other run only, from the second (the
// others keep the inspector connected but idle), so the greet waits of both
// show what the recording itself costs. Writes the records as JSON to
// BENCH_TRACE_OUT (default build/answer-timeline.json); BENCH_TRACE_IN
// prints such a file again without running anything. Never asserts.
// The plain program is reached through the inspector (the page cannot be
// under WebDriver then); WebDriver only signs in and stores the tasks first.
// Run through bench/run-answer-timeline. BENCH_RUNS (default 4, half of
// them recorded), BENCH_LINES, BENCH_SCROLL_PX and BENCH_SCROLL_MS as in
// first_paint.mjs; BENCH_LONG_MS (default 30) the tasks printed;
// BENCH_INJECT a script run in the page before each run (a style rule that
// lifts a suspect, say).
import { readFileSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../tests/window/program.mjs';
import { signInWithPhoneCode } from '../tests/window/shell_support.mjs';
import { OPEN_TASK, TASK_ROWS, openTask, storeTask } from '../tests/window/stored_task.mjs';
import { temporaryHome, waitFor } from '../tests/window/webdriver.mjs';
import { withPlainProgram } from './page_inspector.mjs';
import { median } from './stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 4);
const LINES = Number(process.env.BENCH_LINES || 10000);
const SCROLL_PX = Number(process.env.BENCH_SCROLL_PX || 400);
const SCROLL_MS = Number(process.env.BENCH_SCROLL_MS || 8000);
const LONG_MS = Number(process.env.BENCH_LONG_MS || 30);
const OUT = process.env.BENCH_TRACE_OUT || join(import.meta.dirname, '..', 'build', 'answer-timeline.json');
const WATCH_MS = 3000;
const PROBE_MS = 10;
const HELD_MS = 50;

// Runs in the page (the task's id is its argument); resolves to the
// greets, frames and phase times, in the page's clock, and that clock at
// the console.timeStamp mark that ties it to the timeline's.
const RUN = `(function () {
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  ${TASK_ROWS}
  return (async () => {
    await nextFrame();
    await nextFrame();
    const mark = performance.now();
    console.timeStamp('answer-timeline');
    const greets = [];
    const frames = [];
    let waiting = false;
    let watching = true;
    const timer = setInterval(() => {
      if (waiting) return;
      waiting = true;
      const sent = performance.now();
      probe().then(() => {
        greets.push([sent, performance.now() - sent]);
        waiting = false;
      });
    }, ${PROBE_MS});
    const tick = (time) => {
      frames.push(time);
      if (watching) requestAnimationFrame(tick);
    };
    const start = performance.now();
    requestAnimationFrame(tick);
    ${OPEN_TASK}
    const shown = await new Promise((resolve) => {
      const look = () => {
        if (rowStarting('Line 1:', false)) requestAnimationFrame(() => resolve(performance.now() - start));
        else requestAnimationFrame(look);
      };
      look();
    });
    await new Promise((resolve) => setTimeout(resolve, Math.max(0, start + ${WATCH_MS} - performance.now())));
    const box = area();
    const scrollStart = performance.now();
    // The scrolled content's height at every step.
    const heights = [];
    for (;;) {
      await nextFrame();
      if (performance.now() - scrollStart > ${SCROLL_MS}) break;
      const atEnd = () => {
        const last = rowStarting('Line ${LINES}:', true);
        return last && last.getBoundingClientRect().top < box.getBoundingClientRect().bottom;
      };
      const height = box.scrollHeight;
      heights.push([performance.now(), height]);
      if (height - box.scrollTop - box.clientHeight < 2 && atEnd()) break;
      box.scrollTop += ${SCROLL_PX};
    }
    const end = performance.now();
    watching = false;
    clearInterval(timer);
    // The last greet's answer.
    await new Promise((resolve) => setTimeout(resolve, 200));
    return { mark, start, shown, scrollStart, end, greets, frames, heights };
  })();
})`;

const home = async (page) => {
  await page.evaluate(`history.pushState({}, '', '/'); dispatchEvent(new PopStateEvent('popstate'))`);
  await waitFor(() => page.evaluate(`!document.querySelector('[data-testid=task-main]')`), { timeoutMs: 30000, what: 'the home page' });
  await new Promise((resolve) => setTimeout(resolve, 500));
};

// The message list's composited layers: their count, and how many of them
// are composited for each reason.
async function layersOf(page) {
  const { root } = await page.send('DOM.getDocument');
  const { nodeId } = await page.send('DOM.querySelector', { nodeId: root.nodeId, selector: '[data-testid=task-main] [data-testid=message-area]' });
  if (!nodeId) return null;
  const { layers } = await page.send('LayerTree.layersForNode', { nodeId });
  const reasons = new Map();
  let memory = 0;
  for (const layer of layers) {
    memory += layer.memory ?? 0;
    const { compositingReasons } = await page.send('LayerTree.reasonsForCompositingLayer', { layerId: layer.layerId });
    const named = Object.keys(compositingReasons).filter((reason) => compositingReasons[reason]).join('+') || 'none';
    reasons.set(named, (reasons.get(named) ?? 0) + 1);
  }
  return { count: layers.length, memory, reasons: Object.fromEntries(reasons) };
}

// How long a record took (a mark, such as a scheduled style recalculation,
// has no end).
const lengthOf = (record) => (record.endTime === undefined ? 0 : (record.endTime - record.startTime) * 1000);

// A record's own time by kind: what its children took is theirs.
function ownTimes(record, into = new Map()) {
  const took = lengthOf(record);
  let children = 0;
  for (const child of record.children ?? []) {
    children += lengthOf(child);
    ownTimes(child, into);
  }
  const kind = kindOf(record);
  into.set(kind, (into.get(kind) ?? 0) + Math.max(0, took - children));
  return into;
}

// The record's type, with what names it further where WebKit says.
// A rendering frame is one turn of the main thread's run loop, named by the
// source it ran; its own time is work no other record covers (scripts
// continued from promises the bridge settles, garbage collection).
function kindOf(record) {
  if (record.type === 'RenderingFrame' && record.data?.name) return `RenderingFrame(${record.data.name})`;
  if (record.type === 'EventDispatch' && record.data?.type) return `EventDispatch(${record.data.type})`;
  if (record.type === 'ObserverCallback' && record.data?.type) return `ObserverCallback(${record.data.type})`;
  return record.type;
}

const byKind = (times) =>
  [...times.entries()]
    .filter(([, ms]) => ms >= 0.5)
    .sort((a, b) => b[1] - a[1])
    .map(([kind, ms]) => `${kind} ${ms.toFixed(1)}`)
    .join(', ');

// The main thread's tasks: its top-level records (one run-loop dispatch
// each), in ms of the page's clock, with their own time by kind.
function tasksOf(records, offset) {
  return [...records]
    .sort((a, b) => a.startTime - b.startTime)
    .map((record) => {
      const from = record.startTime * 1000 - offset;
      return { from, to: from + lengthOf(record), record, times: ownTimes(record) };
    });
}

// A task's children that took 1 ms or more, in order; a callback named by
// where its function is.
function childrenOf(record) {
  return (record.children ?? [])
    .filter((child) => lengthOf(child) >= 1)
    .map((child) => {
      const call = child.type === 'FunctionCall' ? child : (child.children ?? []).find((inner) => inner.type === 'FunctionCall');
      const where = call && child !== call ? `[${String(call.data?.scriptName ?? '').split('/').pop()}:${call.data?.scriptLine}]` : '';
      return `${kindOf(child)}${where} ${lengthOf(child).toFixed(1)}`;
    })
    .join(', ');
}

function report(name, tasks, greets, from, to) {
  const inPhase = tasks.filter((task) => task.to > from && task.from < to);
  const totals = new Map();
  for (const task of inPhase) for (const [kind, ms] of task.times) totals.set(kind, (totals.get(kind) ?? 0) + ms);
  const busy = inPhase.reduce((sum, task) => sum + (task.to - task.from), 0);
  console.log(`  ${name} (${((to - from) / 1000).toFixed(1)} s): main thread in tasks ${busy.toFixed(0)} ms; own time by kind: ${byKind(totals)}`);
  const long = inPhase.filter((task) => task.to - task.from > LONG_MS);
  const longTotals = new Map();
  for (const task of long) for (const [kind, ms] of task.times) longTotals.set(kind, (longTotals.get(kind) ?? 0) + ms);
  console.log(`  ${name}: ${long.length} tasks over ${LONG_MS} ms, ${long.reduce((sum, task) => sum + task.to - task.from, 0).toFixed(0)} ms; their own time by kind: ${byKind(longTotals)}`);
  console.log(`  ${name}: each (ms from the phase's start: source, length, time no child covers; children over 1 ms in order):`);
  for (const { from: at, to: end, record } of long) {
    const covered = (record.children ?? []).reduce((sum, child) => sum + lengthOf(child), 0);
    console.log(`    ${(at - from).toFixed(0)}: ${record.data?.name ?? record.type} ${(end - at).toFixed(1)} ms, uncovered ${(end - at - covered).toFixed(1)}; ${childrenOf(record)}`);
  }
  const held = greets.filter(([sent, wait]) => sent >= from && sent < to && wait > HELD_MS);
  const longest = Math.max(0, ...greets.filter(([sent]) => sent >= from && sent < to).map(([, wait]) => wait));
  console.log(`  ${name}: longest greet ${longest.toFixed(0)} ms; greets over ${HELD_MS} ms (sent at: wait; the thread's tasks meanwhile, own time by kind):`);
  for (const [sent, wait] of held) {
    const during = new Map();
    let covered = 0;
    for (const task of inPhase) {
      if (task.to <= sent || task.from >= sent + wait) continue;
      covered += Math.min(task.to, sent + wait) - Math.max(task.from, sent);
      for (const [kind, ms] of task.times) during.set(kind, (during.get(kind) ?? 0) + ms);
    }
    console.log(`    ${(sent - from).toFixed(0)}: ${wait.toFixed(0)} ms; ${covered.toFixed(0)} ms in tasks; ${byKind(during)}`);
  }
}

function frameFigures(frames, from, to) {
  const inside = frames.filter((time) => time > from && time <= to);
  let longest = 0;
  let over = 0;
  let previous = from;
  for (const time of inside) {
    longest = Math.max(longest, time - previous);
    if (time - previous > 100) over++;
    previous = time;
  }
  return { longest, over, count: inside.length };
}

// The rendering updates of the scroll, split by whether the scrolled
// content's height changed since the step before (a piece drawn or let go
// whose height was guessed wrong): how much each kind repaints.
function paintsByHeight(records, offset, { heights, scrollStart, end }) {
  if (!heights?.length) return;
  const all = (record, type, into = []) => {
    if (record.type === type) into.push(record);
    for (const child of record.children ?? []) all(child, type, into);
    return into;
  };
  const kinds = { changed: { updates: 0, paints: 0, ms: 0 }, same: { updates: 0, paints: 0, ms: 0 } };
  const clips = new Map();
  let changes = 0;
  for (let at = 1; at < heights.length; at++) if (heights[at][1] !== heights[at - 1][1]) changes++;
  for (const record of records) {
    if (record.data?.name !== 'ThreadedCompositor::DidRenderFrameTimer') continue;
    const from = record.startTime * 1000 - offset;
    if (from < scrollStart || from > end) continue;
    // The last two steps before this update.
    let step = heights.length - 1;
    while (step > 0 && heights[step][0] > from) step--;
    if (step < 1) continue;
    const kind = heights[step][1] !== heights[step - 1][1] ? kinds.changed : kinds.same;
    const paints = all(record, 'Paint');
    kind.updates++;
    kind.paints += paints.length;
    kind.ms += paints.reduce((sum, paint) => sum + lengthOf(paint), 0);
    for (const { data } of paints) {
      const quad = data?.clip ?? [];
      const size = quad.length === 8 ? `${Math.round(quad[2] - quad[0])}x${Math.round(quad[5] - quad[1])}` : '?';
      clips.set(size, (clips.get(size) ?? 0) + 1);
    }
  }
  const sizes = [...clips.entries()].sort((a, b) => b[1] - a[1]).slice(0, 6).map(([size, n]) => `${size} ${n}`).join(', ');
  console.log(`  scroll: Paint records' clips by size (most common): ${sizes}`);
  const text = ({ updates, paints, ms }) => `${updates} updates, ${(paints / Math.max(1, updates)).toFixed(1)} Paint records and ${(ms / Math.max(1, updates)).toFixed(1)} ms of painting each`;
  console.log(`  scroll: the content's height changed at ${changes} of ${heights.length} steps; updates after a change: ${text(kinds.changed)}; after none: ${text(kinds.same)}`);
}

// Prints one run: its figures, and for a recorded one its records' split.
function show({ run, recorded, result, records, layers }) {
  const { start, shown, scrollStart, end, greets, frames } = result;
  const opening = frameFigures(frames, start, scrollStart);
  const scrolling = frameFigures(frames, scrollStart, end);
  const longestGreet = (from, to) => Math.max(0, ...greets.filter(([sent]) => sent >= from && sent < to).map(([, wait]) => wait));
  console.log(
    `run ${run + 1} (${recorded ? 'timeline recorded' : 'not recorded'}): first row ${shown.toFixed(0)} ms; ` +
      `opening held ${longestGreet(start, scrollStart).toFixed(0)} ms, longest frame ${opening.longest.toFixed(0)} ms, ${opening.over} over 100 ms; ` +
      `scroll held ${longestGreet(scrollStart, end).toFixed(0)} ms, longest frame ${scrolling.longest.toFixed(0)} ms, ${scrolling.over} over 100 ms, ${scrolling.count} frames`,
  );
  if (recorded) {
    const types = new Map();
    const count = (record) => {
      types.set(record.type, (types.get(record.type) ?? 0) + 1);
      for (const child of record.children ?? []) count(child);
    };
    for (const record of records) count(record);
    console.log(`  records by type: ${[...types.entries()].map(([type, n]) => `${type} ${n}`).join(', ')}`);
    const marked = (list) => {
      for (const record of list) {
        if (record.type === 'TimeStamp' && record.data?.message === 'answer-timeline') return record;
        const inside = marked(record.children ?? []);
        if (inside) return inside;
      }
      return null;
    };
    const stamp = marked(records);
    if (!stamp) console.log('  no time mark among the records: the phases cannot be placed');
    else {
      const offset = stamp.startTime * 1000 - result.mark;
      const tasks = tasksOf(records, offset);
      report('opening', tasks, greets, start, scrollStart);
      report('scroll', tasks, greets, scrollStart, end);
      paintsByHeight(records, offset, result);
    }
  }
  console.log(`  message list's composited layers after the scroll: ${JSON.stringify(layers)}`);
}

function inspectorCost(runs) {
  const held = (recorded, from, to) =>
    median(runs.filter((one) => one.recorded === recorded).map(({ result }) => Math.max(0, ...result.greets.filter(([sent]) => sent >= result[from] && sent < result[to]).map(([, wait]) => wait))));
  console.log(`inspector's cost: window thread held (longest greet), median of the runs recorded / not recorded: ` +
    `opening ${held(true, 'start', 'scrollStart').toFixed(0)} / ${held(false, 'start', 'scrollStart').toFixed(0)} ms, ` +
    `scroll ${held(true, 'scrollStart', 'end').toFixed(0)} / ${held(false, 'scrollStart', 'end').toFixed(0)} ms`);
}

// BENCH_TRACE_IN: prints the runs written by an earlier run again (after a
// change of what is printed), without running anything.
if (process.env.BENCH_TRACE_IN) {
  const saved = JSON.parse(readFileSync(process.env.BENCH_TRACE_IN, 'utf8'));
  for (const one of saved) show(one);
  inspectorCost(saved);
  process.exit(0);
}

if (!process.env.DBUS_SESSION_BUS_ADDRESS) throw new Error('run through bench/run-answer-timeline (a session bus with a keyring is needed)');
if (typeof WebSocket === 'undefined') throw new Error('run node with --experimental-websocket (bench/run-answer-timeline does)');
const temporary = temporaryHome();
const runs = [];
try {
  // Signed in and the tasks stored under WebDriver, on the home the plain
  // program then runs on.
  const program = await startProgram({ temporary, language: 'zh-CN' });
  try {
    const { session } = program;
    await session.setScriptTimeout(180000);
    await signInWithPhoneCode(program, '13900139000');
    for (let run = 0; run < RUNS; run++) await storeTask(session, `timeline-${run}`, { kind: 'long-answer', lines: LINES });
    await storeTask(session, 'timeline-warm', { kind: 'long-answer', lines: 1 });
    await openTask(session, 'timeline-warm');
  } finally {
    await program.stop();
  }

  await withPlainProgram(temporary.env, async (page) => {
    await waitFor(() => page.evaluate(`document.readyState === 'complete' && !!document.getElementById('root')?.firstElementChild && !document.querySelector('#root [aria-busy="true"]')`).catch(() => false), {
      timeoutMs: 60000,
      what: 'the interface to be ready',
    });
    // KaTeX and the task page's code are loaded once, before the clock.
    await page.evaluate(`(function () { ${OPEN_TASK} })('timeline-warm')`);
    await waitFor(() => page.evaluate(`!!document.querySelector('[data-testid=task-main] .math')`), { timeoutMs: 30000, what: 'a typeset formula' });
    const records = [];
    page.on('Timeline.eventRecorded', ({ record }) => records.push(record));
    // The Page domain starts the inspector's clock, which the timeline's
    // records are timed by (without it every record lasts 0 s).
    await page.send('Page.enable');
    await page.send('Timeline.enable');
    await page.send('LayerTree.enable').catch(() => {});
    for (let run = 0; run < RUNS; run++) {
      // The first opening typesets its formulas, the later ones find them
      // cached (as most of first_paint.mjs's runs do): recorded from the
      // second on.
      const recorded = run % 2 === 1;
      await home(page);
      // BENCH_INJECT: a script run in the page before each run (a style
      // rule added, say), to see what a change does to the repainting.
      if (process.env.BENCH_INJECT) await page.evaluate(process.env.BENCH_INJECT);
      records.length = 0;
      if (recorded) await page.send('Timeline.start', { maxCallStackDepth: 0 });
      const result = await page.evaluate(`${RUN}('timeline-${run}')`, { awaited: true });
      if (recorded) {
        await page.send('Timeline.stop');
        // Records still on their way.
        await new Promise((resolve) => setTimeout(resolve, 1000));
      }
      const layers = await layersOf(page).catch((error) => ({ error: String(error.message ?? error) }));
      runs.push({ run, recorded, result, records: [...records], layers });
      show(runs.at(-1));
    }
    inspectorCost(runs);
    writeFileSync(OUT, JSON.stringify(runs));
    console.log(`records written to ${OUT}`);
  }, { timeoutMs: 60000 });
} finally {
  temporary.cleanup();
}
