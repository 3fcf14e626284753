// Idle cost of the web process: CPU time the program's web process spends
// over IDLE_SECONDS (default 30) on the login, home and task pages with
// nothing happening and no field focused (the login page keeps its focused
// field, as a user sees it), beside the bare WebKitGTK window showing the
// same embedded bundle in the same run (with nothing focused, and with a
// field of its own focused, for what a blinking caret costs). Prints per-page
// shares of one core and the ratio to the bare window; never asserts.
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

// Share of one core the web processes used over the idle window; `script`
// runs in the page once it has settled (a page may focus a field late).
async function idleShare(pids, session, script) {
  await sleep(SETTLE_SECONDS * 1000);
  if (script) await session.execute(script);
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
const bare = await idleShare(barePids, bareSession, blur);
// What a blinking caret alone costs here: a field of its own, focused.
const bareCaret = await idleShare(barePids, bareSession, `const field = document.createElement('input'); document.body.append(field); field.focus(); return document.activeElement === field`);
await bareSession.end();
await bareDriver.stop();
bareHome.cleanup();

const program = await startProgram({ language: 'zh-CN' });
const results = {};
try {
  const pids = () => webProcesses(program.home);
  results.login = await idleShare(pids());
  results['login, unfocused'] = await idleShare(pids(), program.session, blur);
  await signInWithPhoneCode(program, '13900139000');
  results.home = await idleShare(pids(), program.session, blur);
  await program.session.execute(`history.pushState({}, '', '/task?taskId=idle-bench'); dispatchEvent(new PopStateEvent('popstate')); return true`);
  await waitFor(() => program.session.execute(`return !!document.querySelector('[data-testid=task-main]')`), { timeoutMs: 20000, what: 'the task page' });
  results.task = await idleShare(pids(), program.session, blur);
} finally {
  await program.stop();
}

console.log(`idle web process over ${IDLE_SECONDS} s (after ${SETTLE_SECONDS} s settling), share of one core`);
console.log(`bare window                 ${percent(bare).padStart(9)}  (baseline, same run)`);
console.log(`bare window, caret          ${percent(bareCaret).padStart(9)}  (baseline for a focused field)`);
for (const [page, share] of Object.entries(results)) {
  const base = page === 'login' ? bareCaret : bare;
  const against = page === 'login' ? 'bare with caret' : 'bare';
  console.log(`${page.padEnd(27)} ${percent(share).padStart(9)}  ${base > 0 ? `${(share / base).toFixed(2)}x ${against}` : ''}`);
}
