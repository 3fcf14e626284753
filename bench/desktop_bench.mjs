// Desktop-host benchmarks: build/lumendesk against a bare WebKitGTK window
// (build/bench/bare_window) that shows the same embedded bundle from a custom
// scheme. Runs alternate between the two in one session; ratios are printed,
// never asserted. BENCH_PROGRAM runs another build of the program (an older
// one, say) against the same baseline.
//
//   start-up   process start → the page's DOMContentLoaded (median ratio,
//              after one untimed start of each)
//   bridge     round trip of greet from the page vs a bare reply-handler echo
//              (over 1,000 calls; the page's clock has millisecond resolution,
//              so the median is taken over blocks of 100 calls, 10 µs a step,
//              and the 99th percentile over blocks of 10)
//   select     round trip of a one-row SQL select from the page vs the same
//              bare echo (the whole facility path: bridge, grant check, the
//              connection, the rows as JSON)
//   memory     peak resident memory of the process tree (UI, web and network
//              processes) after load
import { readFileSync, readdirSync } from 'node:fs';
import { dirname, join } from 'node:path';
import { fileURLToPath } from 'node:url';
import { startDriver, temporaryHome, waitFor } from '../tests/window/webdriver.mjs';

const here = dirname(fileURLToPath(import.meta.url));
const build = process.env.LUMENDESK_BUILD_DIR || join(here, '..', 'build');
const ROUNDS = Number(process.env.BENCH_ROUNDS || 7);
const CALLS = Number(process.env.BENCH_CALLS || 1000);

const PROGRAMS = {
  lumendesk: {
    binary: process.env.BENCH_PROGRAM || join(build, 'lumendesk'),
    call: `window.__LUMENDESK_IPC__.invoke('greet', { name: 'bench' })`,
    select: `window.__LUMENDESK_IPC__.invoke('plugin:sql|select', { db: 'sqlite:lumendesk.db', query: 'SELECT key, value FROM settings WHERE key = $1', values: ['bench'] })`,
    prepare: `await window.__LUMENDESK_IPC__.invoke('plugin:sql|load', { db: 'sqlite:lumendesk.db' });
      await window.__LUMENDESK_IPC__.invoke('plugin:sql|execute', { db: 'sqlite:lumendesk.db', query: "INSERT OR REPLACE INTO settings (key, value, updated_at) VALUES ('bench', '1', datetime('now'))", values: [] });`,
  },
  bare: {
    binary: join(build, 'bench', 'bare_window'),
    call: `window.webkit.messageHandlers.echo.postMessage(JSON.stringify({ cmd: 'greet', args: { name: 'bench' } }))`,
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

function peakKilobytes(pid) {
  try {
    const match = /VmHWM:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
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

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

async function startUpRun(name) {
  const { env, cleanup } = temporaryHome({ LUMENDESK_AUTOMATION: '1' });
  const driver = await startDriver({ env });
  try {
    const started = performance.timeOrigin + performance.now(); // epoch milliseconds, like the page's timeOrigin
    const session = await driver.newSession({ binary: PROGRAMS[name].binary });
    const loadedAt = await waitFor(
      () =>
        session.execute(`
          const [entry] = performance.getEntriesByType('navigation');
          return entry && entry.domContentLoadedEventStart > 0 && location.href.startsWith('lumendesk://localhost/')
            ? performance.timeOrigin + entry.domContentLoadedEventStart : 0;`),
      { timeoutMs: 30000, what: `${name} to load` },
    );
    // Let late processes (network, storage) settle before reading peaks.
    await new Promise((resolve) => setTimeout(resolve, 500));
    const programs = children(driver.child.pid);
    const tree = programs.flatMap(processTree);
    const memory = tree.reduce((sum, pid) => sum + peakKilobytes(pid), 0);
    await endPrograms(driver);
    await session.end();
    return { startUp: loadedAt - started, memory, processes: tree.length };
  } finally {
    await driver.stop();
    cleanup();
  }
}

// The program's own start-up work that runs once its first page has loaded
// (the Python environment's interpreter and pip runs) would fall on the
// first batches of calls only: the calls are timed once it is over.
async function startUpWorkDone(driver) {
  const busy = () => children(driver.child.pid).flatMap(processTree).some((pid) => {
    try {
      return /python|pip/.test(readFileSync(`/proc/${pid}/comm`, 'utf8'));
    } catch {
      return false;
    }
  });
  // It starts a moment after the load (ten seconds at most), then runs its
  // programs one after another: over once it has been seen and nothing of it
  // has run for two seconds.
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

async function openForBridge(name) {
  const home = temporaryHome({ LUMENDESK_AUTOMATION: '1' });
  const driver = await startDriver({ env: home.env });
  const session = await driver.newSession({ binary: PROGRAMS[name].binary });
  await session.setScriptTimeout(120000);
  await waitFor(() => session.execute(`return document.readyState === 'complete'`), { timeoutMs: 30000, what: `${name} to load` });
  if (PROGRAMS[name].prepare) await session.executeAsync(`(async () => { ${PROGRAMS[name].prepare} done(true); })();`);
  // Warm both paths up before anything is timed.
  await session.executeAsync(`(async () => { for (let i = 0; i < 100; i++) await ${PROGRAMS[name].call}; done(true); })();`);
  await startUpWorkDone(driver);
  return {
    // Per-call times of `calls` round trips. The page's clock ticks in whole
    // milliseconds, so calls are timed in blocks of 10 and each block gives the
    // per-call time of its calls.
    async measure(calls, call = PROGRAMS[name].call) {
      return session.executeAsync(
        `(async () => {
          const BLOCK = 10;
          const times = [];
          for (let i = 0; i < arguments[0] / BLOCK; i++) {
            const start = performance.now();
            for (let j = 0; j < BLOCK; j++) await ${call};
            times.push((performance.now() - start) / BLOCK);
          }
          done(times);
        })();`,
        [calls],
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

function percentile(values, fraction) {
  const sorted = [...values].sort((a, b) => a - b);
  return sorted[Math.max(0, Math.ceil(sorted.length * fraction) - 1)];
}

// Per-call times of blocks of 100 calls from those of blocks of 10 in a row
// (a batch is a whole number of hundreds).
function wholeBlocks(times) {
  const blocks = [];
  for (let i = 0; i + 10 <= times.length; i += 10) blocks.push(times.slice(i, i + 10).reduce((sum, time) => sum + time, 0) / 10);
  return blocks;
}

function ratio(ours, bare) {
  return bare > 0 ? (ours / bare).toFixed(3) : 'n/a';
}

const startUp = { lumendesk: [], bare: [] };
const memory = { lumendesk: [], bare: [] };
const bridge = { lumendesk: [], bare: [] };
const selects = [];
// One untimed start of each program first: the first start of a session
// pays for cold file caches, and would always fall on the same program.
for (const name of ['lumendesk', 'bare']) await startUpRun(name);
for (let round = 0; round < ROUNDS; round++) {
  const order = round % 2 === 0 ? ['lumendesk', 'bare'] : ['bare', 'lumendesk'];
  for (const name of order) {
    const run = await startUpRun(name);
    startUp[name].push(run.startUp);
    memory[name].push(run.memory);
  }
}
// Both programs stay open; batches of calls alternate between them so a
// change in the machine's load falls on both alike.
const BATCHES = Math.max(1, Math.round(CALLS / 100));
const open = { lumendesk: await openForBridge('lumendesk'), bare: await openForBridge('bare') };
for (let batch = 0; batch < BATCHES; batch++) {
  const order = batch % 2 === 0 ? ['lumendesk', 'bare'] : ['bare', 'lumendesk'];
  for (const name of order) bridge[name].push(...(await open[name].measure(CALLS / BATCHES)));
  selects.push(...(await open.lumendesk.measure(CALLS / BATCHES, PROGRAMS.lumendesk.select)));
}
await open.lumendesk.close();
await open.bare.close();

const startMedian = { lumendesk: median(startUp.lumendesk), bare: median(startUp.bare) };
const memoryMedian = { lumendesk: median(memory.lumendesk), bare: median(memory.bare) };
const bridgeMedian = { lumendesk: median(wholeBlocks(bridge.lumendesk)), bare: median(wholeBlocks(bridge.bare)) };
const bridgeP99 = { lumendesk: percentile(bridge.lumendesk, 0.99), bare: percentile(bridge.bare, 0.99) };

console.log(`start-up to DOMContentLoaded (median of ${ROUNDS} alternating runs):`);
console.log(`  lumendesk ${startMedian.lumendesk.toFixed(1)} ms, bare window ${startMedian.bare.toFixed(1)} ms, ratio ${ratio(startMedian.lumendesk, startMedian.bare)}`);
if (process.env.BENCH_VERBOSE) console.log(`  runs: lumendesk ${startUp.lumendesk.map((v) => v.toFixed(0)).join(' ')}; bare ${startUp.bare.map((v) => v.toFixed(0)).join(' ')}`);
console.log(`bridge round trip, ${CALLS} calls each in ${BATCHES} alternating batches (per call):`);
console.log(`  median: greet ${bridgeMedian.lumendesk.toFixed(3)} ms, bare echo ${bridgeMedian.bare.toFixed(3)} ms, ratio ${ratio(bridgeMedian.lumendesk, bridgeMedian.bare)}`);
console.log(`  p99:    greet ${bridgeP99.lumendesk.toFixed(3)} ms, bare echo ${bridgeP99.bare.toFixed(3)} ms, ratio ${ratio(bridgeP99.lumendesk, bridgeP99.bare)}`);
const selectMedian = median(wholeBlocks(selects));
console.log(`page SQL select, ${CALLS} calls in the same batches (per call):`);
console.log(`  median: select ${selectMedian.toFixed(3)} ms, bare echo ${bridgeMedian.bare.toFixed(3)} ms, ratio ${ratio(selectMedian, bridgeMedian.bare)}`);
console.log(`peak memory of the process tree after load (median):`);
console.log(`  lumendesk ${(memoryMedian.lumendesk / 1024).toFixed(1)} MiB, bare window ${(memoryMedian.bare / 1024).toFixed(1)} MiB, ratio ${ratio(memoryMedian.lumendesk, memoryMedian.bare)}`);
