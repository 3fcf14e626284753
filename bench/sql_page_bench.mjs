// Reading a long task's messages from the page, as the task page does: the
// message read of web/src/storage/database/repositories.ts (its own SQL text,
// taken from that file) through the SQL facility, with the whole path (the
// page's bridge, the message channel, the grant check, the connection's
// thread, the rows as JSON, parsed back in the page), against the same query
// through `sqlite3 -json` on the same database file (its process start
// included), in alternating pairs. Then the window's thread during a long
// select (one long instruction: SELECT length(randomblob(400000000))): the
// longest wait of a greet sent every 10 ms while it runs, beside the same
// probe's over as long with nothing running. Prints medians with their spread
// and the ratios, never asserts. BENCH_RUNS sets the pairs (default 7),
// BENCH_MESSAGES the task's messages (default 5,000).
import { execFileSync } from 'node:child_process';
import { join } from 'node:path';
import { startProgram } from '../tests/window/program.mjs';
import { MESSAGE_READ } from './message_read.mjs';
import { alternate, ratioSummary, summary } from './stats.mjs';

const RUNS = Number(process.env.BENCH_RUNS || 7);
const MESSAGES = Number(process.env.BENCH_MESSAGES || 5000);
const DB = 'sqlite:lumendesk.db';
const TASK = 'bench-long-task';

const QUERY = MESSAGE_READ;

// A conversation as agent runs leave it: texts (some Chinese), tool calls
// with their JSON input, tool results with output, now and then attachments.
const FILL = `
import json, sqlite3, sys
db, task, count = sys.argv[1], sys.argv[2], int(sys.argv[3])
connection = sqlite3.connect(db, timeout=30)
connection.execute("INSERT INTO tasks (id, prompt) VALUES (?, ?)", (task, "整理这些论文的结论 and compare them"))
rows = []
for i in range(count):
    kind = i % 4
    created = f"2026-01-02T03:{(i // 60) % 60:02}:{i % 60:02}.000Z"
    if kind == 0:
        rows.append((task, "text", f"第 {i} 段：这篇论文讨论了知识检索与推理的关系。" + "The results show a steady gain over the baseline. " * 4, None, None, None, None, None, None, None, created))
    elif kind == 1:
        rows.append((task, "tool_use", None, "read_file", json.dumps({"path": f"/home/user/papers/paper-{i}.pdf", "pages": [1, 2, 3]}), None, f"tool-{i}", None, None, None, created))
    elif kind == 2:
        rows.append((task, "tool_result", None, "read_file", None, "Abstract. " + "We study retrieval and reasoning in long documents. " * 6, f"tool-{i - 1}", "success", None, None, created))
    else:
        attachments = json.dumps([{"name": f"figure-{i}.png", "path": f"/home/user/.lumendesk/uploads/figure-{i}.png", "size": 20480}]) if i % 20 == 3 else None
        rows.append((task, "text", f"Question {i}: what does table {i % 9} say about recall?", None, None, None, None, None, None, attachments, created))
connection.executemany("INSERT INTO messages (task_id, type, content, tool_name, tool_input, tool_output, tool_use_id, subtype, error_message, attachments, created_at) VALUES (?, ?, ?, ?, ?, ?, ?, ?, ?, ?, ?)", rows)
connection.commit()
`;

const program = await startProgram();
try {
  const { session } = program;
  await session.setScriptTimeout(120000);
  const loaded = await session.invoke('plugin:sql|load', { db: DB });
  if (!loaded.ok) throw new Error(`loading the database failed: ${loaded.error}`);
  const database = join(program.home, '.config', 'com.quorvanta.lumendesk', 'lumendesk.db');
  execFileSync('python3', ['-c', FILL, database, TASK, String(MESSAGES)]);

  const pageRun = async () => {
    const result = await session.executeAsync(
      `(async () => {
        const [db, query, task] = arguments;
        const start = performance.now();
        const rows = await window.__LUMENDESK_IPC__.invoke('plugin:sql|select', { db, query, values: [task] });
        done({ ms: performance.now() - start, rows: rows.length, bytes: JSON.stringify(rows).length });
      })().catch((error) => done({ error: String(error) }));`,
      [DB, QUERY, TASK],
      { timeoutMs: 120000 },
    );
    if (result.error) throw new Error(result.error);
    if (result.rows !== MESSAGES) throw new Error(`the read answered ${result.rows} rows`);
    return result;
  };
  const cliQuery = QUERY.replace('$1', `'${TASK}'`);
  const cliRun = () => {
    const start = performance.now();
    execFileSync('sqlite3', ['-json', '-cmd', '.timeout 10000', database, cliQuery], { stdio: ['ignore', 'ignore', 'inherit'] });
    return performance.now() - start;
  };

  // Warm both up before anything is timed.
  const { bytes } = await pageRun();
  cliRun();
  const page = [];
  const cli = [];
  await alternate(RUNS, async () => page.push((await pageRun()).ms), async () => cli.push(cliRun()));
  console.log(`a task's message read (${QUERY}), ${MESSAGES} rows, ${(bytes / 1048576).toFixed(1)} MiB as JSON; ${RUNS} alternating pairs, median (lowest–highest):`);
  console.log(`  page → SQL facility → rows in the page: ${summary(page)}`);
  console.log(`  sqlite3 -json (process start included): ${summary(cli)}`);
  console.log(`  ratio page / sqlite3: ${ratioSummary(page, cli)}`);

  // The probe: a greet every 10 ms whatever the earlier ones do; the longest
  // wait among those sent while the select ran (or, idle, over as long).
  const probed = (query, idleMs) =>
    session.executeAsync(
      `(async () => {
        const [db, query, idleMs] = arguments;
        const ipc = window.__LUMENDESK_IPC__;
        let longest = 0;
        const pending = [];
        const probe = setInterval(() => {
          const sent = performance.now();
          pending.push(ipc.invoke('greet', { name: 'probe' }).then(() => { longest = Math.max(longest, performance.now() - sent); }));
        }, 10);
        const start = performance.now();
        if (query) await ipc.invoke('plugin:sql|select', { db, query });
        else await new Promise((resolve) => setTimeout(resolve, idleMs));
        const ms = performance.now() - start;
        clearInterval(probe);
        await Promise.all(pending);
        done({ ms, longest });
      })().catch((error) => done({ error: String(error) }));`,
      [DB, query, idleMs],
      { timeoutMs: 120000 },
    );
  const long = [];
  const idle = [];
  let lastMs = 1000;
  await alternate(
    Math.min(RUNS, 5),
    async () => {
      const result = await probed('SELECT length(randomblob(400000000)) AS n', 0);
      if (result.error) throw new Error(result.error);
      lastMs = result.ms;
      long.push(result);
    },
    async () => idle.push(await probed(null, lastMs)),
  );
  console.log(`the window's thread during a long select (randomblob(400000000), ${summary(long.map((r) => r.ms))}), ${long.length} alternating pairs:`);
  console.log(`  longest greet wait: during the select ${summary(long.map((r) => r.longest))}, idle ${summary(idle.map((r) => r.longest))}, ratio ${ratioSummary(long.map((r) => r.longest), idle.map((r) => r.longest))}`);
} finally {
  await program.stop();
}
