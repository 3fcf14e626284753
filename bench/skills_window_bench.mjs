// The skills commands as the page sees them, in the real program: listing the
// installed skills with 1,000 and 5,000 skill folders (after one refresh has
// registered them) against `find … -name SKILL.md | xargs cat` of the same
// tree, and an import preview whose validator sleeps BENCH_VALIDATOR_S
// seconds (default 3) against that sleep. For each, the longest gap of a
// 10 ms page timer while the command ran. Prints medians and ratios, never
// asserts. BENCH_RUNS changes the number of runs (default 5).
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startProgram } from '../tests/window/program.mjs';
import { programWithSlowValidator } from '../tests/window/slow_python.mjs';
import { temporaryHome } from '../tests/window/webdriver.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 5);
const VALIDATOR_S = Number(process.env.BENCH_VALIDATOR_S || 3);

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const MAKE_SKILLS = `
import os, sys
root, count = sys.argv[1], int(sys.argv[2])
for i in range(count):
    folder = os.path.join(root, "skills", f"bench-skill-{i:05}")
    if os.path.isdir(folder):
        continue
    os.makedirs(folder)
    with open(os.path.join(folder, "SKILL.md"), "w", encoding="utf-8") as out:
        out.write(f"---\\nname: Bench skill {i}\\ndescription: Does task {i}.\\nversion: 1.0.{i % 7}\\n---\\n\\n# Bench skill {i}\\n\\nDoes task {i}.\\n")
`;

const MAKE_ZIP = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("slow-notes/SKILL.md", "---\\nname: Slow notes\\ndescription: Sorts notes.\\n---\\n\\n# Slow notes\\n")
`;

const TIMED = `
  const [command, args] = arguments;
  (async () => {
    let last = performance.now();
    let longestGap = 0;
    const timer = setInterval(() => { const now = performance.now(); longestGap = Math.max(longestGap, now - last); last = now; }, 10);
    await new Promise((resolve) => setTimeout(resolve, 50));
    last = performance.now();
    const start = performance.now();
    const value = await window.__LUMENDESK_IPC__.invoke(command, args);
    const ms = performance.now() - start;
    clearInterval(timer);
    done({ ms, longestGap, count: Array.isArray(value) ? value.length : undefined });
  })().catch((error) => done({ error: String(error) }));`;

async function timed(session, command, args = {}) {
  const result = await session.executeAsync(TIMED, [command, args], { timeoutMs: 600000 });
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
  for (const count of [1000, 5000]) {
    execFileSync('python3', ['-c', MAKE_SKILLS, data, String(count)]);
    await timed(session, 'refresh_installed_skills_registry', {});
    const list = [];
    const gaps = [];
    const finds = [];
    let listed = 0;
    for (let run = 0; run < RUNS; run++) {
      const ours = async () => {
        const result = await timed(session, 'list_installed_skills');
        list.push(result.ms);
        gaps.push(result.longestGap);
        listed = result.count;
      };
      if (run % 2 === 0) {
        await ours();
        finds.push(timeFind(data));
      } else {
        finds.push(timeFind(data));
        await ours();
      }
    }
    lines.push(`  ${count} skill folders (${listed} listed): list_installed_skills ${median(list).toFixed(0)} ms, find|xargs cat ${median(finds).toFixed(0)} ms, ratio ${(median(list) / median(finds)).toFixed(2)}; longest page timer gap ${median(gaps).toFixed(0)} ms`);
  }
  const previews = [];
  const previewGaps = [];
  for (let run = 0; run < RUNS; run++) {
    const result = await timed(session, 'preview_skill_import', { sourcePath: archive });
    previews.push(result.ms);
    previewGaps.push(result.longestGap);
  }
  console.log(`skills commands from the page, median of ${RUNS} runs:`);
  for (const line of lines) console.log(line);
  console.log(`  preview_skill_import with a validator sleeping ${VALIDATOR_S} s: ${median(previews).toFixed(0)} ms, ratio to the sleep ${(median(previews) / (VALIDATOR_S * 1000)).toFixed(2)}; longest page timer gap ${median(previewGaps).toFixed(0)} ms (ratio to the sleep ${(median(previewGaps) / (VALIDATOR_S * 1000)).toFixed(3)})`);
} finally {
  await program.stop();
  temporary.cleanup();
}
