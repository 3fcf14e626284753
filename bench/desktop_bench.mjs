// Desktop-host benchmarks: build/lumendesk against a bare WebKitGTK window
// (build/bench/bare_window) that shows the same embedded bundle from a custom
// scheme. Every figure comes from alternating pairs in one session and is
// printed as the median of the pairs' ratios with their spread (lowest to
// highest), never asserted. BENCH_PROGRAM runs another build of the program
// (an older one, say) against the same baseline.
//
//   start-up   process start → the first dialog the window shows (the
//              login dialog), seen by the page in the frame it appears
//   memory     peak proportional set size (PSS) of the whole process tree
//              (UI, web and network processes, and the program's children:
//              the local server, the Python environment's runs), sampled
//              from the start until its start-up work is over
//   bridge     round trip of greet from the page vs a bare reply-handler
//              echo, timed from the moment the page has loaded (the first
//              seconds after start included), in alternating blocks
//   select     round trip of a one-row SQL select from the page in the same
//              blocks (the whole facility path: bridge, grant check, the
//              connection's thread, the rows as JSON) vs the same bare echo
//
// BENCH_ROUNDS sets the pairs (default 5), BENCH_CALL_SECONDS how long after
// the load calls are timed in each pair (default 8).
import { mkdtempSync, readFileSync, readdirSync, rmSync } from 'node:fs';
import { tmpdir } from 'node:os';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDriver, temporaryHome, waitFor } from '../tests/window/webdriver.mjs';
import { alternate, median, ratioSummary, summary } from './stats.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const build = process.env.LUMENDESK_BUILD_DIR || join(here, '..', 'build');
const ROUNDS = Number(process.env.BENCH_ROUNDS || 5);
const CALL_SECONDS = Number(process.env.BENCH_CALL_SECONDS || 8);
// Every start gets a home of its own, but all share one GL shader cache, as
// every start of a user's program but the very first does: with software GL
// a cold cache spends the first seconds after the load compiling shaders,
// and would count a first start's cost in every pair.
const shaderCache = mkdtempSync(join(tmpdir(), 'lumendesk-bench-shaders-'));
const HOME_ENV = { LUMENDESK_AUTOMATION: '1', MESA_SHADER_CACHE_DIR: shaderCache };
const BLOCK = 200; // calls timed together: the page's clock ticks in whole milliseconds (5 us a step per call)

const PROGRAMS = {
  lumendesk: {
    binary: process.env.BENCH_PROGRAM || join(build, 'lumendesk'),
    call: `window.__LUMENDESK_IPC__.invoke('greet', { name: 'bench' })`,
    select: `window.__LUMENDESK_IPC__.invoke('plugin:sql|select', { db: 'sqlite:lumendesk.db', query: 'SELECT key, value FROM settings WHERE key = $1', values: ['bench'] })`,
    ready: `!!window.__LUMENDESK_IPC__`,
    prepare: `await window.__LUMENDESK_IPC__.invoke('plugin:sql|load', { db: 'sqlite:lumendesk.db' });
      await window.__LUMENDESK_IPC__.invoke('plugin:sql|execute', { db: 'sqlite:lumendesk.db', query: "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('bench', '1', datetime('now'))", values: [] });`,
  },
  bare: {
    binary: join(build, 'bench', 'bare_window'),
    call: `window.webkit.messageHandlers.echo.postMessage(JSON.stringify({ cmd: 'greet', args: { name: 'bench' } }))`,
    ready: `!!(window.webkit && window.webkit.messageHandlers && window.webkit.messageHandlers.echo)`,
  },
};

function children(pid) {
  const found = [];
  let tasks = [];
  try {
    tasks = readdirSync(`/proc/${pid}/task`);
  } catch {
    return found;
  }
  for (const task of tasks) {
    try {
      for (const child of readFileSync(`/proc/${pid}/task/${task}/children`, 'utf8').trim().split(/\s+/).filter(Boolean)) found.push(Number(child));
    } catch {
      // The task ended meanwhile.
    }
  }
  return found;
}

function processTree(pid) {
  const tree = [pid];
  for (let i = 0; i < tree.length; i++) tree.push(...children(tree[i]));
  return tree;
}

function pssKilobytes(pid) {
  try {
    const match = /^Pss:\s+(\d+) kB/m.exec(readFileSync(`/proc/${pid}/smaps_rollup`, 'utf8'));
    return match ? Number(match[1]) : 0;
  } catch {
    return 0;
  }
}

function alive(pid) {
  try {
    process.kill(pid, 0);
    return true;
  } catch {
    return false;
  }
}

// The programs the driver started and everything below them.
const programTree = (driver) => children(driver.child.pid).flatMap(processTree);

// Ends the programs the driver started (ending a session leaves them running).
async function endPrograms(driver) {
  const programs = children(driver.child.pid);
  const tree = programs.flatMap(processTree);
  for (const pid of programs) {
    try {
      process.kill(pid, 'SIGTERM');
    } catch {
      // Already gone.
    }
  }
  const ended = (pid) => {
    try {
      return !alive(pid) || /State:\s+Z/.test(readFileSync(`/proc/${pid}/status`, 'utf8'));
    } catch {
      return true;
    }
  };
  await waitFor(() => tree.every(ended), {
    timeoutMs: 10000,
    what: 'the program to end',
  }).catch(() => {});
}

// Samples the summed PSS of the tree every 100 ms; stop() answers the peak.
function pssSampler(driver) {
  let peak = 0;
  const sample = () => {
    const total = programTree(driver).reduce((sum, pid) => sum + pssKilobytes(pid), 0);
    peak = Math.max(peak, total);
  };
  const timer = setInterval(sample, 100);
  return {
    stop() {
      clearInterval(timer);
      sample();
      return peak;
    },
  };
}

// The page looks for a dialog with a box of its own in every frame and
// answers the time (epoch milliseconds) of the first frame it is in; 0 when
// none came within a second (the script is sent again), -time when it was
// already there at the first look (the start-up then counts to that look).
const FIRST_DIALOG = `
  const first = !window.__benchLooked;
  window.__benchLooked = true;
  const until = performance.now() + 1000;
  const shown = () => [...document.querySelectorAll('[role=dialog]')].some((element) => {
    const box = element.getBoundingClientRect();
    const style = getComputedStyle(element);
    return box.width > 0 && box.height > 0 && style.visibility !== 'hidden' && Number(style.opacity) > 0;
  });
  const look = (atFirst) => {
    if (shown()) return done((atFirst ? -1 : 1) * (performance.timeOrigin + performance.now()));
    if (performance.now() > until) return done(0);
    requestAnimationFrame(() => look(false));
  };
  look(first);`;

async function firstDialog(session, what) {
  const deadline = Date.now() + 60000;
  while (Date.now() < deadline) {
    // While the first document is still on its way the script has nowhere to run.
    const at = await session.executeAsync(FIRST_DIALOG, [], { timeoutMs: 5000 }).catch(() => 0);
    if (at > 0) return { at, late: false };
    if (at < 0) return { at: -at, late: true };
  }
  throw new Error(`${what} showed no dialog within 60 s`);
}

// The program's own start-up work after its first page (the local server,
// the Python environment's interpreter and pip runs) is over once it has
// been seen and none of it has run for two seconds (or none came in 12 s).
async function startUpWorkDone(driver) {
  const busy = () => programTree(driver).some((pid) => {
    try {
      return /python|pip/.test(readFileSync(`/proc/${pid}/comm`, 'utf8'));
    } catch {
      return false;
    }
  });
  const since = Date.now();
  let seen = false;
  let quiet = 0;
  await waitFor(() => {
    const running = busy();
    seen ||= running;
    quiet = running ? 0 : quiet + 1;
    return (seen || Date.now() - since > 12000) && quiet >= 4;
  }, { timeoutMs: 120000, intervalMs: 500, what: 'the start-up work to end' });
}

async function startUpRun(name) {
  const { env, cleanup } = temporaryHome(HOME_ENV);
  const driver = await startDriver({ env });
  let pss;
  try {
    const started = performance.timeOrigin + performance.now(); // epoch milliseconds, like the page's timeOrigin
    const sessionStarted = driver.newSession({ binary: PROGRAMS[name].binary });
    pss = pssSampler(driver);
    const session = await sessionStarted;
    const dialog = await firstDialog(session, name);
    if (name === 'lumendesk') await startUpWorkDone(driver);
    else await new Promise((resolve) => setTimeout(resolve, 3000));
    const memory = pss.stop();
    await endPrograms(driver);
    await session.end();
    return { startUp: dialog.at - started, late: dialog.late, memory };
  } finally {
    pss?.stop();
    await driver.stop();
    cleanup();
  }
}

async function open(name) {
  const home = temporaryHome(HOME_ENV);
  const driver = await startDriver({ env: home.env });
  const session = await driver.newSession({ binary: PROGRAMS[name].binary });
  await session.setScriptTimeout(120000);
  await waitFor(() => session.execute(`return document.readyState === 'complete' && ${PROGRAMS[name].ready}`).catch(() => false), {
    timeoutMs: 30000,
    intervalMs: 10,
    what: `${name} to load`,
  });
  if (PROGRAMS[name].prepare) await session.executeAsync(`(async () => { ${PROGRAMS[name].prepare} done(true); })();`);
  return {
    // Per-call times of blocks of BLOCK calls, `blocks` of them.
    async measure(blocks, call = PROGRAMS[name].call) {
      return session.executeAsync(
        `(async () => {
          const times = [];
          for (let i = 0; i < arguments[0]; i++) {
            const start = performance.now();
            for (let j = 0; j < ${BLOCK}; j++) await ${call};
            times.push((performance.now() - start) / ${BLOCK});
          }
          done(times);
        })();`,
        [blocks],
        { timeoutMs: 120000 },
      );
    },
    async close() {
      await endPrograms(driver);
      await session.end();
      await driver.stop();
      home.cleanup();
    },
  };
}

const startUp = { lumendesk: [], bare: [] };
const memory = { lumendesk: [], bare: [] };
let late = 0;
// One untimed start of each program first: the first start of a session
// pays for cold file and shader caches, and would always fall on the same
// program.
for (const name of ['lumendesk', 'bare']) await startUpRun(name);
const startPair = (name) => async () => {
  const run = await startUpRun(name);
  startUp[name].push(run.startUp);
  memory[name].push(run.memory);
  late += run.late ? 1 : 0;
};
await alternate(ROUNDS, startPair('lumendesk'), startPair('bare'));

// Each pair: both programs freshly started, calls timed from their load on
// for CALL_SECONDS, blocks of greet, bare echo and select taking turns so a
// change in the machine's load (the program's own start-up work included)
// falls on all three alike.
const perRound = { greet: [], echo: [], select: [], firstGreet: [], firstEcho: [], firstSelect: [] };
for (let round = 0; round < ROUNDS; round++) {
  const names = round % 2 === 0 ? ['lumendesk', 'bare'] : ['bare', 'lumendesk'];
  const opened = {};
  for (const name of names) opened[name] = await open(name);
  const times = { greet: [], echo: [], select: [] };
  const first = { greet: [], echo: [], select: [] };
  const since = Date.now();
  for (let turn = 0; Date.now() - since < CALL_SECONDS * 1000; turn++) {
    const early = Date.now() - since < 2000;
    const order = turn % 2 === 0 ? ['greet', 'echo', 'select'] : ['select', 'echo', 'greet'];
    for (const which of order) {
      const blocks = await (which === 'echo' ? opened.bare.measure(1)
        : which === 'greet' ? opened.lumendesk.measure(1) : opened.lumendesk.measure(1, PROGRAMS.lumendesk.select));
      times[which].push(...blocks);
      if (early) first[which].push(...blocks);
    }
  }
  for (const name of names) await opened[name].close();
  perRound.greet.push(median(times.greet));
  perRound.echo.push(median(times.echo));
  perRound.select.push(median(times.select));
  perRound.firstGreet.push(median(first.greet));
  perRound.firstEcho.push(median(first.echo));
  perRound.firstSelect.push(median(first.select));
}

const us = { digits: 1, unit: ' us' };
const toMicro = (values) => values.map((value) => value * 1000);
const MiB = (values) => values.map((value) => value / 1024);
console.log(`${ROUNDS} alternating pairs each, median (lowest–highest)`);
console.log(`start-up to the first visible dialog:`);
console.log(`  lumendesk ${summary(startUp.lumendesk)}, bare window ${summary(startUp.bare)}, ratio ${ratioSummary(startUp.lumendesk, startUp.bare)}${late ? ` (${late} runs seen only at the first look)` : ''}`);
console.log(`peak PSS of the process tree, start until the start-up work is over:`);
console.log(`  lumendesk ${summary(MiB(memory.lumendesk), { unit: ' MiB' })}, bare window ${summary(MiB(memory.bare), { unit: ' MiB' })}, ratio ${ratioSummary(memory.lumendesk, memory.bare)}`);
console.log(`bridge round trip per call, blocks of ${BLOCK} calls over the first ${CALL_SECONDS} s after load (each pair's median):`);
console.log(`  greet ${summary(toMicro(perRound.greet), us)}, bare echo ${summary(toMicro(perRound.echo), us)}, ratio ${ratioSummary(perRound.greet, perRound.echo)}`);
console.log(`  ratios per pair: ${perRound.greet.map((value, i) => (value / perRound.echo[i]).toFixed(2)).join(' ')}`);
console.log(`  first 2 s only: greet ${summary(toMicro(perRound.firstGreet), us)}, bare echo ${summary(toMicro(perRound.firstEcho), us)}, ratio ${ratioSummary(perRound.firstGreet, perRound.firstEcho)}`);
console.log(`page SQL select (one row) per call, the same blocks:`);
console.log(`  select ${summary(toMicro(perRound.select), us)}, bare echo ${summary(toMicro(perRound.echo), us)}, ratio ${ratioSummary(perRound.select, perRound.echo)}`);
console.log(`  ratios per pair: ${perRound.select.map((value, i) => (value / perRound.echo[i]).toFixed(2)).join(' ')}`);
console.log(`  first 2 s only: select ${summary(toMicro(perRound.firstSelect), us)}, ratio ${ratioSummary(perRound.firstSelect, perRound.firstEcho)}`);
rmSync(shaderCache, { recursive: true, force: true });
