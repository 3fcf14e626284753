// Idle cost of the web process: CPU time the program's web process spends
// over IDLE_SECONDS (default 10) on the login, home and task pages (a task
// that exists, with a finished conversation) with nothing happening and no
// field focused (the login page keeps its focused field, as a user sees it),
// against the bare WebKitGTK window showing the same embedded bundle, open
// beside it: windows of the two alternate, BENCH_RUNS pairs (default 5) per
// page, the bare one unfocused or with a field of its own focused (what a
// blinking caret costs) to match the page. Prints per-page shares of one
// core, medians with their spread and the ratio; never asserts.
import { readFileSync } from 'node:fs';
import { join } from 'node:path';
import { processesWithHome, startProgram } from '../tests/window/program.mjs';
import { signInWithPhoneCode, xdotool } from '../tests/window/shell_support.mjs';
import { sleep, startDriver, temporaryHome, waitFor } from '../tests/window/webdriver.mjs';
import { alternate, ratioSummary, summary } from './stats.mjs';

const IDLE_SECONDS = Number(process.env.IDLE_SECONDS || 10);
const RUNS = Number(process.env.BENCH_RUNS || 5);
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

// Gives the keyboard focus to the visible window of `pid` (a caret blinks
// only in the focused window), and lets it settle.
async function focusWindowOf(pid) {
  try {
    const [window] = xdotool('search', '--onlyvisible', '--pid', String(pid)).split('\n').filter(Boolean);
    if (window) xdotool('windowfocus', '--sync', window);
  } catch {
    // No window found: it keeps the focus it has.
  }
  await sleep(1000);
}

// Share of one core the web processes used over one idle window.
async function idleShare(pids) {
  const before = pids.reduce((sum, pid) => sum + cpuTicks(pid), 0);
  await sleep(IDLE_SECONDS * 1000);
  const after = pids.reduce((sum, pid) => sum + cpuTicks(pid), 0);
  return (after - before) / TICKS / IDLE_SECONDS;
}

const blur = `document.activeElement && document.activeElement.blur && document.activeElement.blur(); return true`;
const caret = `let field = document.getElementById('bench-caret');
  if (!field) { field = document.createElement('input'); field.id = 'bench-caret'; document.body.append(field); }
  field.focus(); return document.activeElement === field`;
const percent = (values) => summary(values.map((share) => share * 100), { digits: 2, unit: ' %' });

// A finished conversation of a task of its own, for the task page.
const TASK = 'idle-bench-task';
const FILL_TASK = `
  const [db, task] = arguments;
  const ipc = window.__LUMENDESK_IPC__;
  (async () => {
    await ipc.invoke('plugin:sql|load', { db });
    await ipc.invoke('plugin:sql|execute', { db, query: "INSERT INTO sessions (id, prompt) VALUES ($1, 'Idle bench')", values: [task] });
    await ipc.invoke('plugin:sql|execute', { db, query: "INSERT INTO tasks (id, prompt, status, session_id, task_index) VALUES ($1, 'Summarise the notes', 'completed', $1, 1)", values: [task] });
    for (let i = 0; i < 20; i++) {
      await ipc.invoke('plugin:sql|execute', {
        db,
        query: 'INSERT INTO messages (task_id, type, content, created_at) VALUES ($1, $2, $3, $4)',
        values: [task, i % 2 ? 'text' : 'user', (i % 2 ? 'The notes say: ' : 'Question: ') + 'point ' + i + '，知识检索。', new Date(Date.UTC(2026, 0, 2, 3, 4, i)).toISOString()],
      });
    }
    done(true);
  })().catch((error) => done(String(error)));`;

// The bare window stays open beside the program.
const bareHome = temporaryHome({ LUMENDESK_AUTOMATION: '1' });
const bareDriver = await startDriver({ env: bareHome.env });
const bareSession = await bareDriver.newSession({ binary: join(import.meta.dirname, '..', 'build', 'bench', 'bare_window') });
await waitFor(() => bareSession.execute(`return document.readyState === 'complete'`), { timeoutMs: 30000, what: 'the bare window to load' });
const bareWindowPid = await waitFor(() => processesWithHome(bareHome.home).find((pid) => commandOf(pid).includes('bare_window')), {
  timeoutMs: 10000,
  what: 'the bare window\'s process',
});
const barePids = await waitFor(() => {
  const found = webProcesses(bareHome.home);
  return found.length ? found : undefined;
}, { timeoutMs: 10000, what: 'the bare window\'s web process' });

const program = await startProgram({ language: 'zh-CN' });
const results = [];
try {
  const pids = () => webProcesses(program.home);
  // One page state: settle, then alternate windows of the program and the
  // bare window (in the state that matches).
  const measure = async (page, programScript, bareScript, against) => {
    await sleep(SETTLE_SECONDS * 1000);
    if (programScript) await program.session.execute(programScript);
    await bareSession.execute(bareScript);
    const ours = [];
    const bare = [];
    await alternate(
      RUNS,
      async () => {
        await focusWindowOf(program.pid());
        ours.push(await idleShare(pids()));
      },
      async () => {
        await focusWindowOf(bareWindowPid);
        bare.push(await idleShare(barePids));
      },
    );
    results.push({ page, ours, bare, against });
  };
  await measure('login', null, caret, 'bare with caret');
  await measure('login, unfocused', blur, blur, 'bare');
  await signInWithPhoneCode(program, '13900139000');
  await measure('home', blur, blur, 'bare');
  const filled = await program.session.executeAsync(FILL_TASK, ['sqlite:lumendesk.db', TASK]);
  if (filled !== true) throw new Error(`making the task failed: ${filled}`);
  await program.session.execute(`history.pushState({}, '', '/task?taskId=${TASK}'); dispatchEvent(new PopStateEvent('popstate')); return true`);
  await waitFor(() => program.session.execute(`return !!document.querySelector('[data-testid=task-main]') && document.body.innerText.includes('知识检索')`), { timeoutMs: 20000, what: 'the task page with its messages' });
  await measure('task', blur, blur, 'bare');
} finally {
  await program.stop();
  await bareSession.end();
  await bareDriver.stop();
  bareHome.cleanup();
}

console.log(`idle web process, windows of ${IDLE_SECONDS} s (after ${SETTLE_SECONDS} s settling), share of one core, ${RUNS} alternating pairs, median (lowest–highest)`);
for (const { page, ours, bare, against } of results) {
  console.log(`${page.padEnd(17)} ${percent(ours)}, ${against} ${percent(bare)}, ratio ${ratioSummary(ours, bare)}`);
}
