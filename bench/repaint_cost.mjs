// What the look of the program's pages costs a frame, in its own window
// (WebKitGTK through WebKitWebDriver) beside the bare WebKitGTK window
// (build/bench/bare_window), in alternating pairs in one session:
//   - one changed line: a page's title (the knowledge page, its frame and
//     header around it) changed once a frame apart, the longer of the two
//     frames that follow, against a line of text changed in the bare window;
//   - the knowledge page opened from the home page (a route change, as the
//     task list does it): the longest frame of its first two seconds, with
//     the page's own style sheet against the same page with a plain look
//     (no shadows, filters, backdrop filters, animations or transitions).
// BENCH_CSS adds style rules to the measured side (e.g. to take one rule
// away and see what it costs); BENCH_ROUTE opens another page for both
// parts; BENCH_RUNS (default 7) changes the pairs. Prints medians with their
// spread and the ratios (bench/stats.mjs); never asserts.
import { join } from 'node:path';
import { startProgram } from '../tests/window/program.mjs';
import { signInWithPhoneCode } from '../tests/window/shell_support.mjs';
import { sleep, startDriver, temporaryHome, waitFor } from '../tests/window/webdriver.mjs';
import { alternate, ratioSummary, summary } from './stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 7);
const ROUTE = process.env.BENCH_ROUTE || '/knowledge';
const EXTRA_CSS = process.env.BENCH_CSS || '';
const CHANGES = 20;
const PLAIN_LOOK = '*,*::before,*::after{box-shadow:none!important;filter:none!important;backdrop-filter:none!important;animation:none!important;transition:none!important}';

// Runs in a page: puts `css` in a style element of its own, then changes
// the text of `target` (a selector; none: a line of its own) CHANGES times,
// each in a frame of its own after a pause; answers the median and the
// longest of the frames that follow a change.
const CHANGE_LINE = `
  const [css, target, changes] = arguments;
  let style = document.getElementById('bench-style');
  if (!style) { style = document.createElement('style'); style.id = 'bench-style'; document.head.append(style); }
  style.textContent = css;
  let line = target ? document.querySelector(target) : document.getElementById('bench-line');
  if (!line) { line = document.createElement('p'); line.id = 'bench-line'; line.textContent = 'a line'; document.body.prepend(line); }
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  (async () => {
    for (let i = 0; i < 5; i++) await frame();
    const frames = [];
    const original = line.textContent;
    for (let i = 0; i < changes; i++) {
      await new Promise((resolve) => setTimeout(resolve, 100));
      const before = await frame();
      line.textContent = original + ' ' + i;
      const first = await frame();
      const second = await frame();
      frames.push(Math.max(first - before, second - first));
    }
    line.textContent = original;
    frames.sort((a, b) => a - b);
    done({ median: frames[Math.floor(frames.length / 2)], longest: frames[frames.length - 1] });
  })().catch((error) => done({ error: String(error) }));`;

// Runs in the program's page: with `css` in force, goes home, then to
// `route`, and answers the longest frame of the two seconds after.
const OPEN_PAGE = `
  const [css, route] = arguments;
  let style = document.getElementById('bench-style');
  if (!style) { style = document.createElement('style'); style.id = 'bench-style'; document.head.append(style); }
  style.textContent = css;
  const frame = () => new Promise((resolve) => requestAnimationFrame(resolve));
  const go = (path) => { history.pushState({}, '', path); dispatchEvent(new PopStateEvent('popstate')); };
  (async () => {
    go('/');
    await new Promise((resolve) => setTimeout(resolve, 1000));
    let last = await frame();
    const start = last;
    go(route);
    let longest = 0;
    while (last - start < 2000) { const now = await frame(); longest = Math.max(longest, now - last); last = now; }
    done({ longest });
  })().catch((error) => done({ error: String(error) }));`;

async function run(session, script, args) {
  const result = await session.executeAsync(script, args, { timeoutMs: 60000 });
  if (result?.error) throw new Error(result.error);
  return result;
}

const bareHome = temporaryHome({ LUMENDESK_AUTOMATION: '1' });
const bareDriver = await startDriver({ env: bareHome.env });
const bare = await bareDriver.newSession({ binary: join(import.meta.dirname, '..', 'build', 'bench', 'bare_window') });
const program = await startProgram({ language: 'zh-CN' });
try {
  await bare.setScriptTimeout(60000);
  await waitFor(() => bare.execute(`return document.readyState === 'complete'`), { timeoutMs: 30000, what: 'the bare window to load' });
  const { session } = program;
  await session.setScriptTimeout(60000);
  await signInWithPhoneCode(program, '13900139000');
  // Once unmeasured: the page's code loads with its first opening.
  await run(session, OPEN_PAGE, [EXTRA_CSS, ROUTE]);
  await sleep(1000);

  const line = { ours: [], bare: [] };
  await alternate(
    RUNS,
    async () => line.ours.push(await run(session, CHANGE_LINE, [EXTRA_CSS, '.lumen-page-title', CHANGES])),
    async () => line.bare.push(await run(bare, CHANGE_LINE, ['', '', CHANGES])),
  );
  const opening = { ours: [], plain: [] };
  await alternate(
    RUNS,
    async () => opening.ours.push((await run(session, OPEN_PAGE, [EXTRA_CSS, ROUTE])).longest),
    async () => opening.plain.push((await run(session, OPEN_PAGE, [EXTRA_CSS + PLAIN_LOOK, ROUTE])).longest),
  );

  console.log(`\nOne changed line, ${RUNS} pairs of ${CHANGES} changes (${ROUTE}'s title against a line in the bare window)${EXTRA_CSS ? `, with ${EXTRA_CSS}` : ''}`);
  for (const [label, key] of [['median frame after a change', 'median'], ['longest frame after a change', 'longest']]) {
    const ours = line.ours.map((one) => one[key]);
    const base = line.bare.map((one) => one[key]);
    console.log(`  ${`program: ${label}`.padEnd(46)} ${summary(ours, { digits: 0 })}`);
    console.log(`  ${`bare window: ${label}`.padEnd(46)} ${summary(base, { digits: 0 })}`);
    console.log(`  ${''.padEnd(46)} ratio ${ratioSummary(ours, base)}`);
  }
  console.log(`\n${ROUTE} opened from the home page, longest frame of 2 s, ${RUNS} pairs (its own look against a plain one)`);
  console.log(`  ${'own look'.padEnd(46)} ${summary(opening.ours, { digits: 0 })}`);
  console.log(`  ${'plain look'.padEnd(46)} ${summary(opening.plain, { digits: 0 })}`);
  console.log(`  ${''.padEnd(46)} ratio ${ratioSummary(opening.ours, opening.plain)}`);
} finally {
  await program.stop();
  await bare.end();
  await bareDriver.stop();
  bareHome.cleanup();
}
