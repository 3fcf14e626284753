// Large documents in the real program's window against small ones, in
// alternating pairs in one session: a CSV of BENCH_CSV_MB (50) MB and a
// 5,000-row workbook opened in the task page's preview against 10-row ones,
// and the knowledge page opened on a large text document (the same CSV,
// added through the page) against an empty one. Each opening is watched
// from inside the page: the first screen (until the first row or the first
// piece of text is drawn), the longest gap between animation frames until
// the viewer has settled, and the web process's resident memory after it.
// Prints medians, spreads and ratios, never asserts. BENCH_RUNS changes the
// number of pairs (default 3).
import { createWriteStream, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { OWN_ORIGIN, processesWithHome, startProgram, waitForPage } from '../tests/window/program.mjs';
import { signInWithPhoneCode } from '../tests/window/shell_support.mjs';
import { sleep, waitFor } from '../tests/window/webdriver.mjs';
import { alternate, ratioSummary, summary } from './stats.mjs';

const require = createRequire(import.meta.url);
const XLSX = require('../web/node_modules/xlsx');

const RUNS = Number(process.env.BENCH_RUNS || 3);
const CSV_MB = Number(process.env.BENCH_CSV_MB || 50);
const DATABASE = 'sqlite:lumendesk.db';

function median(values) {
  const sorted = [...values].sort((a, b) => a - b);
  const middle = Math.floor(sorted.length / 2);
  return sorted.length % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
}

const spread = (values) => Math.max(...values) - Math.min(...values);

async function writeCsv(path, bytes) {
  const out = createWriteStream(path);
  out.write('编号,模型,数据集,准确率,备注\n');
  let written = 0;
  for (let index = 1; written < bytes; index++) {
    const line = `${index},model-${index},LongBench,0.${String(index % 1000).padStart(3, '0')},"第 ${index} 行, 局部窗口"\n`;
    written += Buffer.byteLength(line);
    if (!out.write(line)) await new Promise((resolve) => out.once('drain', resolve));
  }
  await new Promise((resolve) => out.end(resolve));
}

function writeWorkbook(path, rows) {
  const data = [['编号', '模型', '数据集', '准确率', '召回率', '备注']];
  for (let index = 1; index <= rows; index++) data.push([index, `model-${index}`, 'LongBench', 0.9, 0.8, `第 ${index} 行`]);
  const book = XLSX.utils.book_new();
  XLSX.utils.book_append_sheet(book, XLSX.utils.aoa_to_sheet(data), 'Results');
  writeFileSync(path, XLSX.write(book, { type: 'buffer', bookType: 'xlsx' }));
}

async function sql(session, query, values = []) {
  for (const [command, args] of [
    ['plugin:sql|load', { db: DATABASE }],
    ['plugin:sql|execute', { db: DATABASE, query, values }],
  ]) {
    const reply = await session.invoke(command, args);
    if (!reply.ok) throw new Error(`${command} failed: ${JSON.stringify(reply.error)}`);
  }
}

// A finished task whose one step wrote `path`: its preview lists the file.
async function seedTask(session, id, path) {
  await sql(session, "INSERT INTO tasks (id, prompt, status, session_id, created_at, updated_at) VALUES ($1, $2, 'completed', NULL, datetime('now'), datetime('now'))", [id, `打开 ${id}`]);
  const rows = [
    { type: 'user', content: `打开 ${id}` },
    { type: 'tool_use', tool_name: 'Write', tool_input: JSON.stringify({ file_path: path, content: 'x' }), tool_use_id: `${id}-w` },
    { type: 'tool_result', tool_use_id: `${id}-w`, tool_output: 'File written' },
  ];
  for (const row of rows)
    await sql(session, 'INSERT INTO messages (task_id, type, content, tool_name, tool_input, tool_use_id, tool_output) VALUES ($1, $2, $3, $4, $5, $6, $7)', [
      id,
      row.type,
      row.content ?? null,
      row.tool_name ?? null,
      row.tool_input ?? null,
      row.tool_use_id ?? null,
      row.tool_output ?? null,
    ]);
}

// The web process of the program: the WebKit child whose environment names
// the program's home.
function webProcess(home) {
  return processesWithHome(home).find((pid) => {
    try {
      return readFileSync(`/proc/${pid}/comm`, 'utf8').trim().startsWith('WebKitWebProces');
    } catch {
      return false;
    }
  });
}

function residentMegabytes(pid) {
  const match = /VmRSS:\s+(\d+) kB/.exec(readFileSync(`/proc/${pid}/status`, 'utf8'));
  return match ? Number(match[1]) / 1024 : 0;
}

// Runs in the page: starts `open`, then watches every animation frame until
// `drawn` holds (the first screen) and `settled` has held for a second, or
// the time limit. Answers the times from the start and the longest frame.
const WATCH = `
  const [openScript, drawnScript, settledScript, limitMs] = arguments;
  const open = new Function(openScript), drawn = new Function(drawnScript), settled = new Function(settledScript);
  const start = performance.now();
  let last = start, longest = 0, first = null, calm = null;
  try { open(); } catch (error) { done({ error: String(error) }); return; }
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (first === null && drawn()) first = now - start;
    if (first !== null && calm === null && settled()) calm = now - start;
    if ((calm !== null && now - start > calm + 1000) || now - start > limitMs) { done({ first, settled: calm, longest }); return; }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

async function watch(session, open, drawn, settled, limitMs = 120000) {
  const result = await session.executeAsync(WATCH, [open, drawn, settled, limitMs], { timeoutMs: limitMs + 30000 });
  if (result?.error) throw new Error(result.error);
  return result;
}

async function openTask(session, id) {
  await session.navigate(`${OWN_ORIGIN}/task?taskId=${id}`);
  await waitForPage(session, '/task');
  await waitFor(() => session.execute(`return Boolean(document.querySelector('[data-testid=message-area]')) && !document.body.textContent.includes('加载中...')`), {
    timeoutMs: 30000,
    what: 'the task page',
  });
  // A table alone is no document for review: its sidebar opens on request.
  await waitFor(
    () =>
      session.execute(`
        if (document.querySelector('[data-testid=artifact-list] button')) return true;
        document.querySelector('button[title="Show sidebar"]')?.click();
        return false`),
    { timeoutMs: 20000, intervalMs: 500, what: 'the artifact list' },
  );
  await sleep(1000);
}

async function previewRun(program, id, name, viewer) {
  const { session, home } = program;
  await openTask(session, id);
  const result = await watch(
    session,
    `[...document.querySelectorAll('[data-testid=artifact-list] button')].find((button) => button.textContent.trim() === ${JSON.stringify(name)}).click()`,
    `return Boolean(document.querySelector('[data-testid=${viewer}] tbody tr[data-row] td')?.textContent)`,
    `const footer = document.querySelector('[data-testid=${viewer}] [data-testid=table-footer]')?.textContent ?? ''; return footer !== '' && !footer.includes('至少')`,
  );
  const memory = residentMegabytes(webProcess(home));
  const footer = await session.execute(`return document.querySelector('[data-testid=${viewer}] [data-testid=table-footer]')?.textContent ?? ''`);
  await session.navigate(`${OWN_ORIGIN}/`);
  await waitForPage(session, '/');
  return { ...result, memory, footer };
}

async function knowledgeRun(program, name) {
  const { session, home } = program;
  await session.navigate(`${OWN_ORIGIN}/`);
  await waitForPage(session, '/');
  await sleep(1000);
  const result = await watch(
    session,
    `history.pushState({}, '', '/knowledge'); dispatchEvent(new PopStateEvent('popstate'));
     const select = () => {
       const row = [...document.querySelectorAll('[aria-label="知识库"] [role=button], [aria-label="知识库"] button')].find((item) => item.textContent.includes(${JSON.stringify(name)}));
       if (row) row.click(); else requestAnimationFrame(select);
     };
     requestAnimationFrame(select);`,
    `const detail = document.querySelector('[data-testid=knowledge-detail]');
     return Boolean(detail && detail.textContent.includes(${JSON.stringify(name)}) && (detail.querySelector('[data-testid=knowledge-text] pre') || detail.textContent.includes('暂无预览内容')))`,
    'return true',
  );
  const memory = residentMegabytes(webProcess(home));
  return { ...result, memory };
}

// Adds `path` through the knowledge page's file input, watching the frames
// until the page says it was added.
async function addToKnowledge(program, path) {
  const { session } = program;
  await session.navigate(`${OWN_ORIGIN}/knowledge`);
  await waitForPage(session, '/knowledge');
  const input = await waitFor(() => session.findElement('input[data-testid="knowledge-files"]'), { timeoutMs: 20000, what: 'the file input' });
  await session.execute(`
    window.__frames = { last: performance.now(), longest: 0, on: true };
    const tick = () => { const now = performance.now(); window.__frames.longest = Math.max(window.__frames.longest, now - window.__frames.last); window.__frames.last = now; if (window.__frames.on) requestAnimationFrame(tick); };
    requestAnimationFrame(tick);`);
  const start = performance.now();
  await session.sendKeys(input, path);
  const name = path.split('/').pop();
  await waitFor(() => session.execute(`return document.querySelector('[role=status]')?.textContent.includes('成功添加') || false`), {
    timeoutMs: 600000,
    intervalMs: 20,
    what: `${name} added`,
  });
  const elapsed = performance.now() - start;
  const longest = await session.execute('window.__frames.on = false; return window.__frames.longest');
  return { elapsed, longest };
}

// ---------------------------------------- adding a large text file
// Adds `path` through the knowledge page's file input and watches from
// inside the page, from the input's change until the document's row is in
// the list: the time to listed and the longest gap between frames.
async function addUntilListed(program, path) {
  const { session } = program;
  await session.navigate(`${OWN_ORIGIN}/knowledge`);
  await waitForPage(session, '/knowledge');
  const input = await waitFor(() => session.findElement('input[data-testid="knowledge-files"]'), { timeoutMs: 20000, what: 'the file input' });
  const name = path.split('/').pop();
  await sleep(500);
  await session.execute(
    `const name = arguments[0];
     const watch = (window.__adding = { start: null, listed: null, longest: 0 });
     let last = performance.now();
     document.querySelector('input[data-testid="knowledge-files"]').addEventListener('change', () => { watch.start = performance.now(); last = watch.start; watch.longest = 0; }, { capture: true, once: true });
     const tick = () => {
       const now = performance.now();
       if (watch.start !== null) watch.longest = Math.max(watch.longest, now - last);
       last = now;
       const row = [...document.querySelectorAll('[aria-label="知识库"] [role=button]')].some((item) => item.textContent.includes(name));
       if (watch.start !== null && row) { watch.listed = now - watch.start; return; }
       requestAnimationFrame(tick);
     };
     requestAnimationFrame(tick);`,
    [name],
  );
  await session.sendKeys(input, path);
  const { listed, longest } = await waitFor(() => session.execute('return window.__adding.listed === null ? null : window.__adding'), {
    timeoutMs: 600000,
    intervalMs: 100,
    what: `${name} listed`,
  });
  return { listed, longest };
}

// Takes the added document out again, row and stored file, so every run
// adds to the same knowledge base.
async function forgetAdded(program, name) {
  await sql(program.session, 'DELETE FROM knowledge_docs WHERE filename = $1', [name]);
  const stored = join(program.home, '.lumendesk', 'knowledge');
  for (const file of existsSync(stored) ? readdirSync(stored) : []) if (file.endsWith(`_${name}`)) rmSync(join(stored, file));
}

// A large text file against a small one, in alternating pairs.
async function addingRows(program, folder) {
  const big = join(folder, 'added-large.txt');
  const small = join(folder, 'added-small.txt');
  await writeCsv(big, CSV_MB * 1024 * 1024);
  writeFileSync(small, '第一行 a small note\n第二行\n');
  const runs = [[], []];
  await alternate(RUNS, async () => {
    runs[0].push(await addUntilListed(program, big));
    await forgetAdded(program, 'added-large.txt');
  }, async () => {
    runs[1].push(await addUntilListed(program, small));
    await forgetAdded(program, 'added-small.txt');
  });
  console.log(`\nAdding a text file to the knowledge base (${CSV_MB} MB against a few bytes), ${RUNS} pairs`);
  for (const [label, key] of [['time to listed', 'listed'], ['longest frame', 'longest']]) {
    const large = runs[0].map((run) => run[key]);
    const baseline = runs[1].map((run) => run[key]);
    console.log(`  ${`${CSV_MB} MB text: ${label}`.padEnd(34)} ${summary(large, { digits: 0 })}`);
    console.log(`  ${`small text: ${label}`.padEnd(34)} ${summary(baseline, { digits: 0 })}`);
    console.log(`  ${''.padEnd(34)} ratio ${ratioSummary(large, baseline)}`);
  }
}

function row(label, values, format) {
  return `${label.padEnd(34)} median ${format(median(values)).padStart(9)}  spread ${format(spread(values)).padStart(9)}`;
}

function report(title, big, small) {
  const ms = (value) => `${value.toFixed(0)} ms`;
  const mb = (value) => `${value.toFixed(0)} MB`;
  console.log(`\n${title}`);
  for (const [label, key, format] of [
    ['first screen', 'first', ms],
    ['longest frame', 'longest', ms],
    ['web process memory', 'memory', mb],
  ]) {
    const large = big.map((run) => run[key]);
    const baseline = small.map((run) => run[key]);
    console.log(`  ${row(`${big.label}: ${label}`, large, format)}`);
    console.log(`  ${row(`${small.label}: ${label}`, baseline, format)}`);
    console.log(`  ${''.padEnd(34)} ratio ${(median(large) / Math.max(median(baseline), 1e-9)).toFixed(2)}`);
  }
}

const program = await startProgram({ language: 'zh-CN' });
try {
  await program.session.setScriptTimeout(300000);
  await signInWithPhoneCode(program, '13900139000');
  const folder = join(program.home, 'bench-documents');
  mkdirSync(folder, { recursive: true });
  const bigCsv = join(folder, 'measurements.csv');
  const smallCsv = join(folder, 'small.csv');
  await writeCsv(bigCsv, CSV_MB * 1024 * 1024);
  await writeCsv(smallCsv, 1);
  writeFileSync(smallCsv, readFileSync(smallCsv, 'utf8').split('\n').slice(0, 11).join('\n') + '\n');
  const bigBook = join(folder, 'results.xlsx');
  const smallBook = join(folder, 'small.xlsx');
  writeWorkbook(bigBook, 5000);
  writeWorkbook(smallBook, 10);
  const empty = join(folder, 'empty.txt');
  writeFileSync(empty, '');
  const { session } = program;
  await seedTask(session, 'bench_csv_big', bigCsv);
  await seedTask(session, 'bench_csv_small', smallCsv);
  await seedTask(session, 'bench_xlsx_big', bigBook);
  await seedTask(session, 'bench_xlsx_small', smallBook);

  const added = await addToKnowledge(program, bigCsv);
  await addToKnowledge(program, empty);
  console.log(`adding the ${CSV_MB} MB CSV to the knowledge base: ${added.elapsed.toFixed(0)} ms, longest frame ${added.longest.toFixed(0)} ms`);
  await addingRows(program, folder);
  // BENCH_ADD_ONLY: only the adding above.
  const runs = process.env.BENCH_ADD_ONLY ? 0 : RUNS;

  const results = { csv: [[], []], xlsx: [[], []], knowledge: [[], []] };
  for (let run = 0; run < runs; run++) {
    // Alternating which of the pair goes first.
    const order = run % 2 ? [1, 0] : [0, 1];
    for (const which of order) {
      results.csv[which].push(await previewRun(program, which ? 'bench_csv_small' : 'bench_csv_big', which ? 'small.csv' : 'measurements.csv', 'csv-preview'));
      results.xlsx[which].push(await previewRun(program, which ? 'bench_xlsx_small' : 'bench_xlsx_big', which ? 'small.xlsx' : 'results.xlsx', 'excel-preview'));
      results.knowledge[which].push(await knowledgeRun(program, which ? 'empty.txt' : 'measurements.csv'));
    }
    console.log(`run ${run + 1}: ${JSON.stringify({ csv: results.csv.map((runs) => runs.at(-1)), xlsx: results.xlsx.map((runs) => runs.at(-1)), knowledge: results.knowledge.map((runs) => runs.at(-1)) })}`);
  }
  if (runs) {
    const labelled = (runs, label) => Object.assign(runs, { label });
    report(`CSV preview (${CSV_MB} MB against 10 rows), ${RUNS} pairs`, labelled(results.csv[0], `${CSV_MB} MB CSV`), labelled(results.csv[1], '10-row CSV'));
    console.log(`  the large table's footer: ${results.csv[0].at(-1).footer}; counted in ${median(results.csv[0].map((run) => run.settled)).toFixed(0)} ms (median)`);
    report(`XLSX preview (5,000 rows against 10), ${RUNS} pairs`, labelled(results.xlsx[0], '5,000-row XLSX'), labelled(results.xlsx[1], '10-row XLSX'));
    report(`Knowledge page opened on a document, ${RUNS} pairs`, labelled(results.knowledge[0], `${CSV_MB} MB text`), labelled(results.knowledge[1], 'empty text'));
  }
} finally {
  await program.stop();
}
