// Idle cost of the web process: CPU time the program's web process spends
// over IDLE_SECONDS (default 30) on the login, home and task pages with
// nothing happening and no field focused (the login page keeps its focused
// field, as a user sees it), beside the bare WebKitGTK window showing the
// same embedded bundle in the same run. Prints per-page shares of one core
// and the ratio to the bare window; never asserts.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { processesWithHome, startProgram } from '../tests/window/program.mjs';
import { signInWithPhoneCode } from '../tests/window/shell_support.mjs';
import { sleep, startDriver, temporaryHome, waitFor } from '../tests/window/webdriver.mjs';

const IDLE_SECONDS = Number(process.env.IDLE_SECONDS || 30);
const SETTLE_SECONDS = Number(process.env.SETTLE_SECONDS || 10);
const TICKS = 100; // clock ticks per second on Linux

function cpuTicks(pid) {
  try {
    const fields = readFileSync(`/proc/${pid}/stat`, 'utf8').split(') ')[1].split(' ');
    return Number(fields[11]) + Number(fields[12]);
  } catch {
    return 0;
  }
}

function commandOf(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'utf8');
  } catch {
    return '';
  }
}

function webProcesses(home) {
  return processesWithHome(home).filter((pid) => commandOf(pid).includes('WebKitWebProcess'));
}

// Share of one core the web processes used over the idle window.
async function idleShare(pids) {
  await sleep(SETTLE_SECONDS * 1000);
  const before = pids.reduce((sum, pid) => sum + cpuTicks(pid), 0);
  await sleep(IDLE_SECONDS * 1000);
  const after = pids.reduce((sum, pid) => sum + cpuTicks(pid), 0);
  return (after - before) / TICKS / IDLE_SECONDS;
}

const blur = `document.activeElement && document.activeElement.blur && document.activeElement.blur(); return true`;
const percent = (share) => `${(share * 100).toFixed(2)} %`;

// The bare window first; its web process carries its temporary home.
const bareHome = temporaryHome({ LUMENDESK_AUTOMATION: '1' });
const bareDriver = await startDriver({ env: bareHome.env });
const bareSession = await bareDriver.newSession({ binary: join(import.meta.dirname, '..', 'build', 'bench', 'bare_window') });
await waitFor(() => bareSession.execute(`return document.readyState === 'complete'`), { timeoutMs: 30000, what: 'the bare window to load' });
const barePids = await waitFor(() => {
  const found = webProcesses(bareHome.home);
  return found.length ? found : undefined;
}, { timeoutMs: 10000, what: 'the bare window\'s web process' });
await bareSession.execute(blur);
const bare = await idleShare(barePids);
await bareSession.end();
await bareDriver.stop();
bareHome.cleanup();

const program = await startProgram({ language: 'zh-CN' });
const results = {};
try {
  const pids = () => webProcesses(program.home);
  results.login = await idleShare(pids());
  await signInWithPhoneCode(program, '13900139000');
  await program.session.execute(blur);
  results.home = await idleShare(pids());
  await program.session.execute(`history.pushState({}, '', '/task?taskId=idle-bench'); dispatchEvent(new PopStateEvent('popstate')); return true`);
  await waitFor(() => program.session.execute(`return !!document.querySelector('[data-testid=task-main]')`), { timeoutMs: 20000, what: 'the task page' });
  await program.session.execute(blur);
  results.task = await idleShare(pids());
} finally {
  await program.stop();
}

console.log(`idle web process over ${IDLE_SECONDS} s (after ${SETTLE_SECONDS} s settling), share of one core`);
console.log(`bare window        ${percent(bare).padStart(9)}  (baseline, same run)`);
for (const [page, share] of Object.entries(results))
  console.log(`${`${page} page`.padEnd(18)} ${percent(share).padStart(9)}  ${bare > 0 ? `${(share / bare).toFixed(2)}x bare` : ''}`);
