// 1,000 small selects sent from the page through the SQL facility (the whole
// path: the page's bridge, the message channel, the grant check, the
// connection's worker, the JSON answer back into the page) against the same
// 1,000 queries through the sqlite3 command-line tool on the same database
// file, in alternating runs; prints the medians and their ratio, never
// asserts. BENCH_RUNS changes the number of runs (default 7).
import { execFileSync } from 'node:child_process';
import { writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { startProgram } from '../tests/window/program.mjs';

const SELECTS = 1000;
const TASKS = 100;
const RUNS = Number(process.env.BENCH_RUNS || 7);
const DB = 'sqlite:lumendesk.db';
const QUERY = 'SELECT * FROM tasks WHERE id = $1';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const program = await startProgram();
try {
  const { session } = program;
  await session.setScriptTimeout(120000);
  const prepared = await session.executeAsync(
    `(async () => {
      const [db, tasks] = arguments;
      const ipc = window.__LUMENDESK_IPC__;
      await ipc.invoke('plugin:sql|load', { db });
      for (let i = 0; i < tasks; i++)
        await ipc.invoke('plugin:sql|execute', { db, query: 'INSERT INTO tasks (id, prompt) VALUES ($1, $2)', values: ['t' + i, 'prompt number ' + i] });
      done(true);
    })().catch((error) => done({ error: String(error) }));`,
    [DB, TASKS],
  );
  if (prepared !== true) throw new Error(`setting up the database failed: ${JSON.stringify(prepared)}`);

  const database = join(program.home, '.config', 'com.quorvanta.lumendesk', 'lumendesk.db');
  const script = join(program.home, 'queries.sql');
  let text = '.mode json\n';
  for (let i = 0; i < SELECTS; i++) text += `SELECT * FROM tasks WHERE id = 't${i % TASKS}';\n`;
  writeFileSync(script, text);

  const pageRun = () =>
    session.executeAsync(
      `(async () => {
        const [db, query, selects, tasks] = arguments;
        const ipc = window.__LUMENDESK_IPC__;
        let bytes = 0;
        const start = performance.now();
        for (let i = 0; i < selects; i++) {
          const rows = await ipc.invoke('plugin:sql|select', { db, query, values: ['t' + (i % tasks)] });
          if (rows.length !== 1) throw new Error('select answered ' + rows.length + ' rows');
          bytes += JSON.stringify(rows).length;
        }
        done({ ms: performance.now() - start, bytes });
      })().catch((error) => done({ error: String(error) }));`,
      [DB, QUERY, SELECTS, TASKS],
      { timeoutMs: 120000 },
    );
  const cliRun = () => {
    const start = performance.now();
    execFileSync('sh', ['-c', `sqlite3 -batch '${database}' < '${script}' > /dev/null`]);
    return performance.now() - start;
  };

  // Warm both up before anything is timed.
  await pageRun();
  cliRun();
  const page = [];
  const cli = [];
  let bytes = 0;
  for (let run = 0; run < RUNS; run++) {
    const order = run % 2 === 0 ? ['page', 'cli'] : ['cli', 'page'];
    for (const which of order) {
      if (which === 'cli') {
        cli.push(cliRun());
        continue;
      }
      const result = await pageRun();
      if (result.error) throw new Error(result.error);
      page.push(result.ms);
      bytes = result.bytes / SELECTS;
    }
  }
  const pageMedian = median(page);
  const cliMedian = median(cli);
  console.log(`selects per run: ${SELECTS}, alternating runs: ${RUNS}, answer size: ${bytes.toFixed(0)} bytes per select`);
  console.log(`page → SQL facility round trips: median ${pageMedian.toFixed(1)} ms (${((pageMedian * 1000) / SELECTS).toFixed(1)} us per select)`);
  console.log(`sqlite3 command-line tool: median ${cliMedian.toFixed(1)} ms (${((cliMedian * 1000) / SELECTS).toFixed(1)} us per select, process start included)`);
  console.log(`ratio page / sqlite3: ${(pageMedian / cliMedian).toFixed(2)}`);
} finally {
  await program.stop();
}
