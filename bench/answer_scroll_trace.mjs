// A frame-by-frame trace of a long answer scrolled in the program's own
// window, as bench/first_paint.mjs scrolls it (the same pace and greet
// probe), to find where the long frames go: for every animation frame its
// length, what the page added since the last one (pieces, typeset
// formulas), the style and layout of the scroll step forced right after it,
// and the rest of that frame's update (until the next task runs); for every
// greet its wait. Prints a summary and writes the whole trace as JSON to
// BENCH_TRACE_OUT (default build/answer-scroll-trace.json). BENCH_CSS,
// BENCH_PREDRAW and BENCH_PRUNE weigh what a change would save.
// Run through bench/run-answer-scroll-trace. BENCH_RUNS, BENCH_LINES,
// BENCH_SCROLL_PX and BENCH_SCROLL_MS as in first_paint.mjs.
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../tests/window/program.mjs';
import { signInWithPhoneCode } from '../tests/window/shell_support.mjs';
import { OPEN_TASK, TASK_ROWS, openTask, storeTask } from '../tests/window/stored_task.mjs';
import { waitFor } from '../tests/window/webdriver.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 3);
const LINES = Number(process.env.BENCH_LINES || 10000);
const SCROLL_PX = Number(process.env.BENCH_SCROLL_PX || 400);
const SCROLL_MS = Number(process.env.BENCH_SCROLL_MS || 8000);
const OUT = process.env.BENCH_TRACE_OUT || join(import.meta.dirname, '..', 'build', 'answer-scroll-trace.json');
const PROBE_MS = 10;
// Rules added to the page before the answer opens, to weigh what they undo.
const CSS = process.env.BENCH_CSS || '';
// BENCH_PREDRAW=1: the whole answer is drawn (scrolled to its end and back)
// before the timed scroll, which then adds nothing to the page.
const PREDRAW = process.env.BENCH_PREDRAW === '1';
// BENCH_PRUNE=1: pieces well above the view are swapped for boxes of their
// height as the scroll goes (what only drawing the pieces near the view
// would save).
const PRUNE = process.env.BENCH_PRUNE === '1';
// BENCH_TASKS=1: the page's callbacks (animation frames, timers, resize and
// intersection observers) are timed as they run, and a 5 ms timer marks
// where the page's thread was busy, so every greet over 50 ms is printed
// with what ran in the page during its wait (the rest of a busy stretch is
// the engine's style, layout and painting, or React's own tasks).
const TASKS = process.env.BENCH_TASKS === '1';

const RUN = `
  const [id] = arguments;
  const nextFrame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  ${TASK_ROWS}
  const tasks = [];
  const busy = [];
  if (${TASKS}) {
    const timed = (kind, callback) =>
      function (...args) {
        const t0 = performance.now();
        try {
          return callback.apply(this, args);
        } finally {
          const took = performance.now() - t0;
          if (took > 1) tasks.push([kind, Math.round(t0), Math.round(took * 10) / 10]);
        }
      };
    const frame = window.requestAnimationFrame.bind(window);
    window.requestAnimationFrame = (callback) => frame(timed('frame', callback));
    const timeout = window.setTimeout.bind(window);
    window.setTimeout = (callback, ...rest) => (typeof callback === 'function' ? timeout(timed('timer', callback), ...rest) : timeout(callback, ...rest));
    for (const name of ['ResizeObserver', 'IntersectionObserver']) {
      const Original = window[name];
      window[name] = class extends Original {
        constructor(callback, options) {
          super(timed(name === 'ResizeObserver' ? 'resize' : 'intersect', callback), options);
        }
      };
    }
    let last = performance.now();
    setInterval(() => {
      const now = performance.now();
      if (now - last > 20) busy.push([Math.round(last), Math.round(now - last)]);
      last = now;
    }, 5);
  }
  (async () => {
    if (${JSON.stringify(CSS)}) {
      const style = document.createElement('style');
      style.textContent = ${JSON.stringify(CSS)};
      document.head.append(style);
    }
    await nextFrame();
    await nextFrame();
    ${OPEN_TASK}
    let prose = null;
    await new Promise((resolve) => {
      const look = () => {
        prose = area()?.querySelector('.prose');
        if (prose && prose.textContent.includes('Line 1:')) resolve();
        else requestAnimationFrame(look);
      };
      look();
    });
    // Let the opening settle, as the bench's opening watch does.
    await new Promise((resolve) => setTimeout(resolve, 3000));
    const box = area();
    if (${PREDRAW}) {
      while (box.querySelector('[data-testid=markdown-rest]')) {
        box.scrollTop = box.scrollHeight;
        await new Promise((resolve) => setTimeout(resolve, 200));
      }
      box.scrollTop = 0;
      await new Promise((resolve) => setTimeout(resolve, 3000));
    }
    // Pieces the page adds and formulas it typesets (a placeholder turned
    // into a formula), counted as they land.
    let pieces = 0;
    let typeset = 0;
    const seen = new MutationObserver((records) => {
      for (const record of records) {
        if (record.type === 'attributes') {
          if (record.target.classList.contains('math')) typeset++;
          continue;
        }
        for (const node of record.addedNodes) if (node.nodeType === 1 && node.hasAttribute('data-math-block')) pieces++;
      }
    });
    seen.observe(prose, { childList: true, subtree: true, attributes: true, attributeFilter: ['class'] });
    const greets = [];
    let waiting = false;
    const timer = setInterval(() => {
      if (waiting) return;
      waiting = true;
      const sent = performance.now();
      probe().then(() => {
        greets.push([Math.round(sent), Math.round(performance.now() - sent)]);
        waiting = false;
      });
    }, ${PROBE_MS});
    const frames = [];
    const start = performance.now();
    let last = start;
    let counted = { pieces, typeset };
    for (;;) {
      const time = await nextFrame();
      const t0 = performance.now();
      if (t0 - start > ${SCROLL_MS}) break;
      if (${PRUNE}) {
        const viewTop = box.getBoundingClientRect().top;
        for (const piece of prose.querySelectorAll(':scope > [data-math-block]')) {
          const rect = piece.getBoundingClientRect();
          if (rect.bottom > viewTop - 2000) break;
          const spacer = document.createElement('div');
          spacer.style.height = rect.height + 'px';
          spacer.style.marginTop = getComputedStyle(piece).marginTop;
          piece.replaceWith(spacer);
        }
      }
      box.scrollTop += ${SCROLL_PX};
      // Style and layout of the step, forced now rather than in the frame.
      void box.scrollHeight;
      const layout = performance.now() - t0;
      // What landed since the last frame: this frame draws it.
      const frame = {
        at: Math.round(time - start),
        gap: Math.round(time - last),
        layout: Math.round(layout * 10) / 10,
        render: 0,
        top: box.scrollTop,
        drawn: prose.childElementCount,
        addedPieces: pieces - counted.pieces,
        addedMath: typeset - counted.typeset,
      };
      counted = { pieces, typeset };
      frames.push(frame);
      // The rest of the frame's update (the other callbacks, style, layout,
      // painting) is over when the next task runs.
      const channel = new MessageChannel();
      channel.port1.onmessage = () => {
        frame.render = Math.round(performance.now() - t0);
        channel.port1.close();
      };
      channel.port2.postMessage(0);
      last = time;
    }
    clearInterval(timer);
    seen.disconnect();
    done({ frames, greets, start: Math.round(start), tasks, busy });
  })().catch((error) => done({ error: String(error && error.stack || error) }));`;

const program = await startProgram({ language: 'zh-CN' });
const traces = [];
try {
  const { session } = program;
  await session.setScriptTimeout(180000);
  await signInWithPhoneCode(program, '13900139000');
  for (let run = 0; run < RUNS; run++) await storeTask(session, `trace-${run}`, { kind: 'long-answer', lines: LINES });
  await storeTask(session, 'trace-warm', { kind: 'long-answer', lines: 1 });
  await openTask(session, 'trace-warm');
  await waitFor(() => session.execute(`return !!document.querySelector('[data-testid=task-main] .math')`), { timeoutMs: 30000, what: 'a typeset formula' });
  for (let run = 0; run < RUNS; run++) {
    await session.execute(`history.pushState({}, '', '/'); dispatchEvent(new PopStateEvent('popstate'));`);
    await waitFor(() => session.execute(`return !document.querySelector('[data-testid=task-main]')`), { timeoutMs: 30000, what: 'the home page' });
    await new Promise((resolve) => setTimeout(resolve, 500));
    const trace = await session.executeAsync(RUN, [`trace-${run}`], { timeoutMs: 180000 });
    if (trace.error) throw new Error(trace.error);
    traces.push(trace);
    const { frames, greets, start } = trace;
    const median = (values) => {
      const sorted = [...values].sort((a, b) => a - b);
      return sorted.length ? sorted[sorted.length >> 1] : NaN;
    };
    const longest = (values) => (values.length ? Math.max(...values) : NaN);
    const renders = (list) => list.map((frame) => frame.render);
    const withPieces = frames.filter((frame) => frame.addedPieces > 0);
    const withMath = frames.filter((frame) => frame.addedPieces === 0 && frame.addedMath > 0);
    const plain = frames.filter((frame) => frame.addedPieces === 0 && frame.addedMath === 0);
    const held = greets.filter(([, wait]) => wait > 30);
    const gaps = frames.map((frame) => frame.gap);
    console.log(`run ${run + 1}: ${frames.length} frames to ${frames[frames.length - 1].top}px; frame median ${median(gaps)} ms, longest ${longest(gaps)} ms; longest greet ${longest(greets.map(([, wait]) => wait))} ms`);
    console.log(`  forced style+layout of a step: median ${median(frames.map((frame) => frame.layout))} ms, longest ${longest(frames.map((frame) => frame.layout))} ms`);
    for (const [what, list] of [['pieces added', withPieces], ['formulas typeset (no piece)', withMath], ['nothing added', plain]])
      console.log(`  rest of the frame's update, ${what}: ${list.length} frames, median ${median(renders(list))} ms, longest ${longest(renders(list))} ms`);
    console.log(`  formulas typeset during the scroll: ${frames.reduce((total, frame) => total + frame.addedMath, 0)}`);
    console.log(`  frames over 50 ms (at: gap/render ms +pieces +formulas): ${frames.filter((frame) => frame.gap > 50).map((f) => `${f.at}:${f.gap}/${f.render} +${f.addedPieces} +${f.addedMath}`).join('  ')}`);
    console.log(`  greets over 30 ms (sent at: wait ms): ${held.map(([at, wait]) => `${at - start}:${wait}`).join(' ')}`);
    if (TASKS) {
      for (const [at, wait] of greets.filter(([, wait]) => wait > 50)) {
        const overlaps = ([from, took]) => from < at + wait && from + took > at;
        const ran = trace.tasks.filter(([, from, took]) => overlaps([from, took])).map(([kind, from, took]) => `${kind}@${from - at}:${took}`);
        const stalls = trace.busy.filter(overlaps).map(([from, took]) => `${from - at}+${took}`);
        const framesIn = frames.filter((frame) => frame.at + start >= at - 20 && frame.at + start <= at + wait).map((f) => `${f.at + start - at}:${f.gap}/${f.render} +${f.addedPieces} +${f.addedMath}`);
        console.log(`    greet ${at - start}:${wait}  busy ${stalls.join(' ') || '-'}  ran ${ran.join(' ') || '-'}  frames ${framesIn.join(' ') || '-'}`);
      }
    }
  }
  writeFileSync(OUT, JSON.stringify(traces));
  console.log(`trace written to ${OUT}`);
} finally {
  await program.stop();
}
