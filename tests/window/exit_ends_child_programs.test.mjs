// window-test-session: private-network
// Quitting while a child program of the program is at work ends that
// program and its own children: pip waiting on a package index that accepts
// and never answers, and a skill validator that takes its time. Quitting
// both ways the user can: SIGTERM, and the page's quit command (the tray's
// Quit takes the same way out).
import { after, describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from 'node:fs';
import { createServer } from 'node:net';
import { join } from 'node:path';
import { startProgram } from './program.mjs';
import { programWithSlowValidator } from './slow_python.mjs';
import { scaled, sleep, temporaryHome, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(180000);

const MAKE_ZIP = `
import sys, zipfile
with zipfile.ZipFile(sys.argv[1], "w", zipfile.ZIP_DEFLATED) as archive:
    archive.writestr("slow-notes/SKILL.md", "---\\nname: Slow notes\\ndescription: Sorts notes.\\n---\\n\\n# Slow notes\\n\\nSorts notes.\\n")
`;

/** Every process now: pid → { parent, started } (the start time tells a reused pid apart). */
function processTable() {
  const table = new Map();
  for (const entry of readdirSync('/proc')) {
    if (!/^\d+$/.test(entry)) continue;
    try {
      const stat = readFileSync(`/proc/${entry}/stat`, 'latin1');
      const fields = stat.slice(stat.lastIndexOf(')') + 2).split(' ');
      // After the name: state, ppid, …; the start time is field 22 of the line.
      table.set(Number(entry), { state: fields[0], parent: Number(fields[1]), started: fields[19] });
    } catch {
      // Gone meanwhile.
    }
  }
  return table;
}

function commandLine(pid) {
  try {
    return readFileSync(`/proc/${pid}/cmdline`, 'latin1').split('\0').join(' ');
  } catch {
    return '';
  }
}

/** The process whose command line holds `text`, with all its descendants now. */
function treeOf(text) {
  const table = processTable();
  const root = [...table.keys()].find((pid) => commandLine(pid).includes(text));
  if (root === undefined) return [];
  const tree = [root];
  for (let i = 0; i < tree.length; i += 1) {
    for (const [pid, info] of table) if (info.parent === tree[i]) tree.push(pid);
  }
  return tree.map((pid) => ({ pid, started: table.get(pid).started, command: commandLine(pid) }));
}

/** Those of `tree` still running (a zombie runs no more). */
function stillRunning(tree) {
  const table = processTable();
  return tree.filter(({ pid, started }) => {
    const now = table.get(pid);
    return now && now.started === started && now.state !== 'Z';
  });
}

/** A package index on loopback that takes connections and never answers. */
async function silentIndex() {
  const sockets = [];
  const server = createServer((socket) => sockets.push(socket));
  await new Promise((resolve) => server.listen(0, '127.0.0.1', resolve));
  return {
    port: server.address().port,
    connections: () => sockets.length,
    close: () => {
      for (const socket of sockets) socket.destroy();
      server.close();
    },
  };
}

async function quit(program, how) {
  if (how === 'SIGTERM') {
    process.kill(program.pid(), 'SIGTERM');
    return;
  }
  // The answer may never come: the program ends meanwhile.
  await program.session.execute("window.__LUMENDESK_IPC__.invoke('quit_application'); return true;").catch(() => {});
}

const cleanups = [];
after(async () => {
  for (const cleanup of cleanups.reverse()) await cleanup();
});

describe('child programs at the exit', () => {
  for (const how of ['SIGTERM', 'the quit command']) {
    test(`pip waiting on a silent index ends with the program (${how})`, { timeout: TEST_TIMEOUT }, async () => {
      const index = await silentIndex();
      cleanups.push(() => index.close());
      const temporary = temporaryHome();
      const skill = join(temporary.home, '.lumendesk', 'skills', 'slow-index');
      const requirements = join(skill, 'requirements.txt');
      mkdirSync(skill, { recursive: true });
      writeFileSync(join(skill, 'SKILL.md'), '---\nname: Slow index\ndescription: Waits for its index.\n---\n\nBody.\n');
      writeFileSync(requirements, `--index-url http://127.0.0.1:${index.port}/\nlumendesk-not-a-package\n`);
      const program = await startProgram({ temporary });
      cleanups.push(async () => {
        await program.stop();
        temporary.cleanup();
      });

      // pip has asked the index and waits for its answer.
      await waitFor(() => index.connections() > 0 && treeOf(requirements).length > 0, { timeoutMs: scaled(60000), what: 'pip to wait on the index' });
      const pip = treeOf(requirements);
      await quit(program, how);
      await program.waitForExit(scaled(20000));
      await sleep(2000);
      assert.deepEqual(stillRunning(pip), [], 'nothing of pip runs after the exit');
    });

    test(`a slow validator ends with the program (${how})`, { timeout: TEST_TIMEOUT }, async () => {
      const temporary = temporaryHome();
      const archive = join(temporary.home, 'slow-notes.zip');
      execFileSync('python3', ['-c', MAKE_ZIP, archive]);
      // Far longer than the test waits: only the exit can end it in time.
      const binary = programWithSlowValidator(temporary.home, 600);
      const program = await startProgram({ temporary, env: { LUMENDESK_PROGRAM: binary } });
      cleanups.push(async () => {
        await program.stop();
        temporary.cleanup();
      });

      await program.session.execute(
        "window.__LUMENDESK_IPC__.invoke('preview_skill_import', { sourcePath: arguments[0] }).catch(() => {}); return true;",
        [archive],
      );
      await waitFor(() => existsSync(join(temporary.home, 'validator-started')), { timeoutMs: scaled(30000), what: 'the validator to start' });
      // The interpreter (the slow shim) and the sleep it runs.
      const validator = await waitFor(() => {
        const tree = treeOf('validate.py');
        return tree.length >= 2 ? tree : undefined;
      }, { timeoutMs: scaled(10000), what: 'the validator\'s processes' });
      await quit(program, how);
      await program.waitForExit(scaled(20000));
      await sleep(2000);
      assert.deepEqual(stillRunning(validator), [], 'nothing of the validator runs after the exit');
    });
  }
});
