// The skills commands as the page sees them, in the real program's window:
// listing and refreshing the installed skills with 5,000 and 20,000 skill
// folders (BENCH_SKILLS changes the counts) against `find … -name SKILL.md |
// xargs cat` of the same tree, and an import preview whose validator sleeps
// BENCH_VALIDATOR_S seconds (default 3) against that sleep. While each
// command runs, the page sends a `greet` every 10 ms: the longest a greet
// waits for its answer shows how long the window's thread was held, beside
// the longest wait of the same probe with nothing else running (idle). The
// longest gap of the page's own 10 ms timer is printed too (the page's thread
// parsing the answer, not the window's); both probes run on for 30 ms after
// the answer, so the step that delivered it is counted. Alternating pairs (BENCH_RUNS,
// default 5), medians with their spread; never asserts.
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startProgram } from '../tests/window/program.mjs';
import { programWithSlowValidator } from '../tests/window/slow_python.mjs';
import { temporaryHome } from '../tests/window/webdriver.mjs';
import { alternate, median, ratioSummary, summary } from './stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 5);
const VALIDATOR_S = Number(process.env.BENCH_VALIDATOR_S || 3);
const COUNTS = (process.env.BENCH_SKILLS || '5000,20000').split(',').map(Number);
const IDLE_MS = 1000;

const MAKE_SKILLS = `
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "skills", f"bench-skill-{i:05}")
    if os.path.isdir(folder):
        continue
    os.makedirs(folder)
    with open(os.path.join(folder, "SKILL.md"), "w", encoding="utf-8") as out:
        out.write(f"---\\nname: Bench skill {i}\\ndescription: Does task {i}（第 {i} 项）.\\nversion: 1.0.{i % 7}\\n---\\n\\n# Bench skill {i}\\n\\nDoes task {i}.\\n")
`;

const MAKE_ZIP = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("slow-notes/SKILL.md", "---\\nname: Slow notes\\ndescription: Sorts notes.\\n---\\n\\n# Slow notes\\n")
`;

// Runs the command (or, without one, waits IDLE_MS) while the probes run:
// a greet sent every 10 ms whatever the earlier ones do, and a 10 ms timer.
const PROBED = `
  const [command, args, idleMs] = arguments;
  const ipc = window.__LUMENDESK_IPC__;
  (async () => {
    let longestGreet = 0;
    let longestGap = 0;
    let last = performance.now();
    const pending = [];
    const probe = setInterval(() => {
      const now = performance.now();
      longestGap = Math.max(longestGap, now - last);
      last = now;
      pending.push(ipc.invoke('greet', { name: 'probe' }).then(() => { longestGreet = Math.max(longestGreet, performance.now() - now); }));
    }, 10);
    await new Promise((resolve) => setTimeout(resolve, 50));
    longestGreet = 0;
    longestGap = 0;
    last = performance.now();
    const start = performance.now();
    const value = command ? await ipc.invoke(command, args) : await new Promise((resolve) => setTimeout(resolve, idleMs));
    const ms = performance.now() - start;
    // The probes run a little longer: the step that delivered the value
    // (parsing it, say) held the page's thread up to this moment, and only
    // the timer's next tick and the greets in flight see that.
    await new Promise((resolve) => setTimeout(resolve, 30));
    clearInterval(probe);
    await Promise.all(pending);
    done({ ms, longestGreet, longestGap, count: Array.isArray(value) ? value.length : undefined });
  })().catch((error) => done({ error: String(error) }));`;

async function probed(session, command, args = {}) {
  const result = await session.executeAsync(PROBED, [command, args, IDLE_MS], { timeoutMs: 600000 });
  if (result.error) throw new Error(`${command}: ${result.error}`);
  return result;
}

function timeFind(root) {
  const start = performance.now();
  execFileSync('sh', ['-c', `find "${root}" -name SKILL.md -print0 | xargs -0 cat > /dev/null`]);
  return performance.now() - start;
}

const temporary = temporaryHome();
const binary = programWithSlowValidator(temporary.home, VALIDATOR_S);
const archive = join(temporary.home, 'slow-notes.zip');
execFileSync('python3', ['-c', MAKE_ZIP, archive]);

const program = await startProgram({ temporary, env: { LUMENDESK_PROGRAM: binary } });
try {
  const { session } = program;
  await session.setScriptTimeout(600000);
  const data = join(temporary.home, '.lumendesk');
  const lines = [];
  const row = (label, runs, baseline, baseLabel) =>
    `    ${label}: ${summary(runs.map((r) => r.ms))}, ${baseLabel} ${summary(baseline)}, ratio ${ratioSummary(runs.map((r) => r.ms), baseline)}; ` +
    `longest greet wait ${summary(runs.map((r) => r.longestGreet))}, longest page timer gap ${summary(runs.map((r) => r.longestGap))}`;
  for (const count of COUNTS) {
    execFileSync('python3', ['-c', MAKE_SKILLS, data, String(count)]);
    await probed(session, 'refresh_installed_skills_registry', {});
    const list = [];
    const refresh = [];
    const idle = [];
    const finds = [];
    let listed = 0;
    await alternate(
      RUNS,
      async () => {
        const listing = await probed(session, 'list_installed_skills');
        listed = listing.count;
        list.push(listing);
        refresh.push(await probed(session, 'refresh_installed_skills_registry', {}));
        idle.push(await probed(session, null));
      },
      async () => finds.push(timeFind(data)),
    );
    lines.push(`  ${count} skill folders (${listed} listed):`);
    lines.push(row('list_installed_skills', list, finds, 'find|xargs cat'));
    lines.push(row('refresh_installed_skills_registry', refresh, finds, 'find|xargs cat'));
    lines.push(`    idle, ${IDLE_MS} ms: longest greet wait ${summary(idle.map((r) => r.longestGreet))}, longest page timer gap ${summary(idle.map((r) => r.longestGap))}; ` +
      `listing's longest greet wait / idle's ${ratioSummary(list.map((r) => r.longestGreet), idle.map((r) => r.longestGreet))}`);
  }
  const previews = [];
  const idle = [];
  const sleeps = [];
  await alternate(
    RUNS,
    async () => {
      previews.push(await probed(session, 'preview_skill_import', { sourcePath: archive }));
      idle.push(await probed(session, null));
    },
    async () => {
      const start = performance.now();
      execFileSync('sleep', [String(VALIDATOR_S)]);
      sleeps.push(performance.now() - start);
    },
  );
  console.log(`skills commands from the page, ${RUNS} alternating pairs, median (lowest–highest):`);
  for (const line of lines) console.log(line);
  console.log(row(`preview_skill_import, validator sleeping ${VALIDATOR_S} s`, previews, sleeps, 'the sleep').replace(/^ {4}/, '  '));
  console.log(`    idle greet wait ${summary(idle.map((r) => r.longestGreet))}; median longest greet wait during the preview ${median(previews.map((r) => r.longestGreet)).toFixed(1)} ms`);
} finally {
  await program.stop();
  temporary.cleanup();
}
