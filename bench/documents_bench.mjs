// Large documents in the real program's window against small ones, in
// alternating pairs in one session:
// - tables: a CSV of BENCH_CSV_MB (50) MB and a 5,000-row workbook opened in
//   the task page's preview against 10-row ones, then scrolled;
// - PDFs: a 60-page text PDF and an 8-page one of full-page photographs
//   against a 1-page one;
// - presentations: 6 slides, every other one with a full-screen picture,
//   against one slide with a small picture;
// - the knowledge page: adding a large text file against a small one, and
//   the page opened on a large text document (the same CSV, added through
//   the page) against an empty one;
// - memory: the web process after a round of 40 previews opened and closed
//   in one page (PDFs, CSVs, workbooks, documents, presentations, images)
//   against the same process before the first.
// Each opening is watched from inside the page: the first screen (the first
// row, page or piece of text drawn), the longest gap between animation
// frames until the viewer has settled and a second after, and the web
// process's resident memory after it. Prints medians, spreads and ratios
// (bench/stats.mjs), never asserts. BENCH_RUNS changes the number of pairs
// (default 3); BENCH_PARTS (default "tables,pdf,slides,knowledge,memory") picks the
// parts ("adding": only adding files to the knowledge base, as
// BENCH_ADD_ONLY=1 does); BENCH_TRACE=1 prints the longest frames of every
// opening with the page's performance marks that fall inside them and how
// long the page's thread was held meanwhile (the longest gap of a timer
// chain beside the frames): a long frame with the thread free was spent
// drawing and compositing the window, not in the page's scripts.
// BENCH_MEMORY_FILES (a comma list of the files, e.g. "photo.png" or
// "paper.pdf,figures.pdf") keeps only those in the memory round, to see what
// one kind leaves; BENCH_MEMORY_PREVIEWS=0 opens and closes their tasks
// without opening a preview, to see what the task page alone leaves.
import { execFileSync } from 'node:child_process';
import { createWriteStream, existsSync, mkdirSync, readdirSync, readFileSync, rmSync, writeFileSync } from 'node:fs';
import { createRequire } from 'node:module';
import { join } from 'node:path';
import { deflateSync } from 'node:zlib';
import { OWN_ORIGIN, processesWithHome, startProgram, waitForPage } from '../tests/window/program.mjs';
import { signInWithPhoneCode } from '../tests/window/shell_support.mjs';
import { sleep, waitFor } from '../tests/window/webdriver.mjs';
import { alternate, median, ratioSummary, summary } from './stats.mjs';

const require = createRequire(import.meta.url);
const XLSX = require('../web/node_modules/xlsx');
const JSZip = require('../web/node_modules/jszip');

const RUNS = Number(process.env.BENCH_RUNS || 3);
const CSV_MB = Number(process.env.BENCH_CSV_MB || 50);
// BENCH_ADD_ONLY: only the adding of files to the knowledge base.
const PARTS = new Set((process.env.BENCH_ADD_ONLY ? 'adding' : process.env.BENCH_PARTS || 'tables,pdf,slides,knowledge,memory').split(','));
const TRACE = Boolean(process.env.BENCH_TRACE);
const MEMORY_OPENINGS = 40;
const MEMORY_FILES = process.env.BENCH_MEMORY_FILES ? process.env.BENCH_MEMORY_FILES.split(',').map((name) => name.trim()) : null;
const MEMORY_PREVIEWS = process.env.BENCH_MEMORY_PREVIEWS !== '0';
const DATABASE = 'sqlite:lumendesk.db';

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

// A PDF of the given pages, each { text: lines, image: JPEG bytes with its
// width and height }, on A4 in the standard Helvetica and Times faces.
function writePdf(path, pages) {
  const objects = [];
  const add = (body) => objects.push(body) && objects.length;
  const catalog = add(null);
  const tree = add(null);
  const sans = add('<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica /Encoding /WinAnsiEncoding >>');
  const serif = add('<< /Type /Font /Subtype /Type1 /BaseFont /Times-Roman /Encoding /WinAnsiEncoding >>');
  const kids = [];
  for (const page of pages) {
    let content = '';
    let resources = `/Font << /F1 ${sans} 0 R /F2 ${serif} 0 R >>`;
    if (page.image) {
      const image = add({
        dictionary: `<< /Type /XObject /Subtype /Image /Width ${page.image.width} /Height ${page.image.height} /ColorSpace /DeviceRGB /BitsPerComponent 8 /Filter /DCTDecode`,
        bytes: page.image.bytes,
      });
      resources += ` /XObject << /Im1 ${image} 0 R >>`;
      content += 'q 595 0 0 842 0 0 cm /Im1 Do Q\n';
    }
    if (page.text) {
      content += 'BT /F1 16 Tf 56 790 Td (' + page.text[0] + ') Tj /F2 10 Tf 0 -24 Td 12 TL\n';
      for (const line of page.text.slice(1)) content += `(${line}) '\n`;
      content += 'ET\n';
    }
    const stream = deflateSync(Buffer.from(content, 'latin1'));
    const contents = add({ dictionary: '<< /Filter /FlateDecode', bytes: stream });
    kids.push(add(`<< /Type /Page /Parent ${tree} 0 R /MediaBox [0 0 595 842] /Resources << ${resources} >> /Contents ${contents} 0 R >>`));
  }
  objects[catalog - 1] = `<< /Type /Catalog /Pages ${tree} 0 R >>`;
  objects[tree - 1] = `<< /Type /Pages /Kids [${kids.map((kid) => `${kid} 0 R`).join(' ')}] /Count ${kids.length} >>`;
  const parts = [Buffer.from('%PDF-1.7\n%\xe2\xe3\xcf\xd3\n', 'latin1')];
  let length = parts[0].length;
  const offsets = [];
  objects.forEach((body, index) => {
    offsets.push(length);
    const piece =
      typeof body === 'string'
        ? Buffer.from(`${index + 1} 0 obj\n${body}\nendobj\n`, 'latin1')
        : Buffer.concat([Buffer.from(`${index + 1} 0 obj\n${body.dictionary} /Length ${body.bytes.length} >>\nstream\n`, 'latin1'), body.bytes, Buffer.from('\nendstream\nendobj\n')]);
    parts.push(piece);
    length += piece.length;
  });
  const xref = [`xref\n0 ${objects.length + 1}\n0000000000 65535 f \n`, ...offsets.map((offset) => `${String(offset).padStart(10, '0')} 00000 n \n`)].join('');
  parts.push(Buffer.from(`${xref}trailer\n<< /Size ${objects.length + 1} /Root ${catalog} 0 R >>\nstartxref\n${length}\n%%EOF\n`, 'latin1'));
  writeFileSync(path, Buffer.concat(parts));
}

const LOREM = 'Local attention windows keep the cost of long inputs linear while the global tokens carry the summary of each segment';

function textPages(count, lines) {
  return Array.from({ length: count }, (_, page) => ({
    text: [`Section ${page + 1}: results on long documents`, ...Array.from({ length: lines }, (_, line) => `${page * lines + line + 1}. ${LOREM.slice(0, 60 + ((line * 7) % 50))}`)],
  }));
}

// Photographs stand-ins: ImageMagick's plasma fractal, one per page.
function photoPages(folder, count) {
  return Array.from({ length: count }, (_, page) => {
    const file = join(folder, `photo-${page}.jpg`);
    execFileSync('convert', ['-seed', String(page + 1), '-size', '2480x3508', 'plasma:fractal', '-blur', '0x2', '-quality', '88', file]);
    return { image: { bytes: readFileSync(file), width: 2480, height: 3508 }, text: [`Figure ${page + 1}`] };
  });
}

function writeDocx(path, paragraphs) {
  const zip = new JSZip();
  const body = Array.from({ length: paragraphs }, (_, index) =>
    index % 20 === 0
      ? `<w:p><w:pPr><w:pStyle w:val="Heading1"/></w:pPr><w:r><w:t>第 ${index / 20 + 1} 章</w:t></w:r></w:p>`
      : `<w:p><w:r><w:t>${index}. ${LOREM}</w:t></w:r></w:p>`,
  ).join('');
  zip.file('[Content_Types].xml', '<?xml version="1.0"?><Types xmlns="http://schemas.openxmlformats.org/package/2006/content-types"/>');
  zip.file('word/document.xml', `<?xml version="1.0"?><w:document xmlns:w="http://schemas.openxmlformats.org/wordprocessingml/2006/main"><w:body>${body}</w:body></w:document>`);
  return zip.generateAsync({ type: 'nodebuffer', compression: 'DEFLATE' }).then((bytes) => writeFileSync(path, bytes));
}

function writePptx(path, folder, slides, pictureSize = '1600x900') {
  const zip = new JSZip();
  const picture = join(folder, `slide-${pictureSize}.png`);
  execFileSync('convert', ['-seed', '7', '-size', pictureSize, 'plasma:fractal', picture]);
  zip.file('ppt/presentation.xml', '<?xml version="1.0"?><p:presentation xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main"/>');
  zip.file('ppt/media/image1.png', readFileSync(picture));
  for (let n = 1; n <= slides; n++) {
    zip.file(`ppt/slides/slide${n}.xml`, `<?xml version="1.0"?><p:sld xmlns:p="http://schemas.openxmlformats.org/presentationml/2006/main" xmlns:a="http://schemas.openxmlformats.org/drawingml/2006/main"><a:t>Slide ${n}</a:t><a:t>${LOREM}</a:t></p:sld>`);
    if (n % 2)
      zip.file(`ppt/slides/_rels/slide${n}.xml.rels`, '<?xml version="1.0"?><Relationships><Relationship Id="rId1" Type="http://schemas.openxmlformats.org/officeDocument/2006/relationships/image" Target="../media/image1.png"/></Relationships>');
  }
  return zip.generateAsync({ type: 'nodebuffer' }).then((bytes) => writeFileSync(path, bytes));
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

// Megabytes of the web process: { rss, pss }.
function webMemory(home) {
  const rollup = readFileSync(`/proc/${webProcess(home)}/smaps_rollup`, 'utf8');
  const field = (name) => Number(new RegExp(`^${name}:\\s+(\\d+)`, 'm').exec(rollup)?.[1] ?? 0) / 1024;
  return { rss: field('Rss'), pss: field('Pss') };
}

// Runs in the page: starts `open`, then watches every animation frame until
// `drawn` holds (the first screen) and `settled` has held, and a second
// after both, or the time limit. Answers the times from the start and the
// longest frame; with tracing, the longest frames with the page's
// performance marks and measures inside them.
const WATCH = `
  const [openScript, drawnScript, settledScript, limitMs, trace] = arguments;
  const open = new Function(openScript), drawn = new Function(drawnScript), settled = new Function(settledScript);
  performance.clearMarks(); performance.clearMeasures();
  const start = performance.now();
  let last = start, longest = 0, first = null, calm = null;
  const gaps = [];
  const held = [];
  let beatLast = start, beating = trace;
  const beat = () => { const now = performance.now(); if (now - beatLast > 30) held.push({ from: beatLast, length: now - beatLast }); beatLast = now; if (beating) setTimeout(beat, 0); };
  if (trace) setTimeout(beat, 0);
  try { open(); } catch (error) { done({ error: String(error) }); return; }
  const finish = () => {
    let frames;
    if (trace) {
      const entries = [...performance.getEntriesByType('mark'), ...performance.getEntriesByType('measure')];
      frames = gaps.sort((a, b) => b.length - a.length).slice(0, 4).map((gap) => ({
        at: Math.round(gap.from - start), length: Math.round(gap.length),
        held: Math.round(Math.max(0, ...held.filter((run) => run.from + run.length >= gap.from && run.from <= gap.from + gap.length).map((run) => run.length))),
        inside: entries.filter((entry) => entry.startTime + entry.duration >= gap.from - 1 && entry.startTime <= gap.from + gap.length + 1)
          .map((entry) => entry.name + (entry.duration ? ' ' + entry.duration.toFixed(0) : '')),
      }));
    }
    beating = false;
    done({ first, settled: calm, longest, frames });
  };
  const tick = () => {
    const now = performance.now();
    if (now - last > 34) gaps.push({ from: last, length: now - last });
    longest = Math.max(longest, now - last);
    last = now;
    if (first === null && drawn()) first = now - start;
    if (first !== null && calm === null && settled()) calm = now - start;
    if ((calm !== null && now - start > calm + 1000) || now - start > limitMs) { finish(); return; }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

async function watch(session, open, drawn, settled, limitMs = 120000) {
  const result = await session.executeAsync(WATCH, [open, drawn, settled, limitMs, TRACE], { timeoutMs: limitMs + 30000 });
  if (result?.error) throw new Error(result.error);
  if (result.first === null) throw new Error(`nothing was drawn within ${limitMs} ms`);
  return result;
}

// Runs in the page: scrolls the table a screenful a frame for 20 frames,
// then jumps to five places across it, and waits until the rows at the last
// one are drawn. Answers the longest frame meanwhile.
const SCROLL = `
  const [viewer] = arguments;
  const box = document.querySelector('[data-testid=' + viewer + '] [data-testid=table-scroller]');
  const steps = [...Array.from({ length: 20 }, (_, i) => (i + 1) * box.clientHeight), ...[0.25, 0.5, 0.75, 1, 0.1].map((f) => f * (box.scrollHeight - box.clientHeight))];
  const start = performance.now();
  let last = start, longest = 0, step = 0, drawnAt = null;
  const tick = () => {
    const now = performance.now();
    longest = Math.max(longest, now - last);
    last = now;
    if (step < steps.length) box.scrollTop = steps[step++];
    else if (drawnAt === null && [...box.querySelectorAll('tbody tr[data-row]')].slice(-5).every((row) => row.textContent)) drawnAt = now;
    if (drawnAt !== null && now - drawnAt > 500) { done({ longest }); return; }
    if (now - start > 20000) { done({ longest, error: 'rows not drawn: ' + [...box.querySelectorAll('tbody tr[data-row]')].slice(-5).map((row) => row.dataset.row + '=' + row.textContent).join(' | ') + ' top ' + box.scrollTop + ' of ' + box.scrollHeight }); return; }
    requestAnimationFrame(tick);
  };
  requestAnimationFrame(tick);`;

const route = (session, path) => session.execute(`history.pushState({}, '', arguments[0]); dispatchEvent(new PopStateEvent('popstate'));`, [path]);

async function openTask(session, id) {
  await route(session, `/task?taskId=${encodeURIComponent(id)}`);
  await waitFor(() => session.execute(`return Boolean(document.querySelector('[data-testid=task-main] [data-testid=message-area]')) && !document.body.textContent.includes('加载中...')`), {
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
    { timeoutMs: 20000, intervalMs: 300, what: 'the artifact list' },
  );
  await sleep(500);
}

async function closeTask(session) {
  await route(session, '/');
  await waitFor(() => session.execute(`return !document.querySelector('[data-testid=task-main]')`), { what: 'the home page' });
}

const tableDrawn = (viewer) => `return Boolean(document.querySelector('[data-testid=${viewer}] tbody tr[data-row] td')?.textContent)`;
const tableCounted = (viewer) =>
  `const footer = document.querySelector('[data-testid=${viewer}] [data-testid=table-footer]')?.textContent ?? ''; return footer !== '' && !footer.includes('至少')`;

// A still picture is drawn on a canvas, any other shown by an <img>.
const pictureDrawn = (selector) =>
  `const shown = document.querySelector('${selector}'); return Boolean(shown && (shown.tagName === 'CANVAS' ? shown.width > 0 : shown.complete && shown.naturalWidth))`;

// What each kind of file shows once drawn, and once settled.
const VIEWERS = {
  csv: { drawn: tableDrawn('csv-preview'), settled: tableCounted('csv-preview'), table: 'csv-preview' },
  xlsx: { drawn: tableDrawn('excel-preview'), settled: tableCounted('excel-preview'), table: 'excel-preview' },
  pdf: { drawn: `return Boolean(document.querySelector('[data-testid=pdf-page][data-drawn]'))`, settled: `return Boolean(document.querySelector('[data-testid=pdf-page][data-text-layer]'))` },
  docx: { drawn: `return Boolean(document.querySelector('[data-testid=docx-preview] p'))`, settled: 'return true' },
  pptx: { drawn: pictureDrawn(`[data-testid=pptx-preview] canvas[role=img], [data-testid=pptx-preview] img`), settled: 'return true' },
  png: { drawn: pictureDrawn(`canvas[aria-label$=".png"], img[alt$=".png"]`), settled: 'return true' },
};

const kindOf = (name) => name.split('.').pop();

// Opens the task that wrote `name`, its preview and, for a table, scrolls it;
// then goes back to the home page, which closes the preview.
async function previewRun(program, name, { scroll = true } = {}) {
  const { session, home } = program;
  const viewer = VIEWERS[kindOf(name)];
  await openTask(session, taskOf(name));
  const result = await watch(
    session,
    `[...document.querySelectorAll('[data-testid=artifact-list] button')].find((button) => button.textContent.trim() === ${JSON.stringify(name)}).click()`,
    viewer.drawn,
    viewer.settled,
  );
  const memory = webMemory(home).rss;
  if (viewer.table && scroll) {
    const scrolled = await session.executeAsync(SCROLL, [viewer.table], { timeoutMs: 60000 });
    if (scrolled.error) throw new Error(`${name}: ${scrolled.error}`);
    result.scrolled = scrolled.longest;
  }
  if (TRACE && result.frames) console.log(`  ${name}: ${JSON.stringify(result.frames)}`);
  await closeTask(session);
  return { ...result, memory };
}

const taskOf = (name) => `bench_${name.replace(/\W/g, '_')}`;

async function knowledgeRun(program, name) {
  const { session, home } = program;
  await route(session, '/');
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
  if (TRACE && result.frames) console.log(`  knowledge page on ${name}: ${JSON.stringify(result.frames)}`);
  return { ...result, memory: webMemory(home).rss };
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

const MEASURES = [
  ['first screen', 'first', { digits: 0 }],
  ['longest frame', 'longest', { digits: 0 }],
  ['longest frame scrolling', 'scrolled', { digits: 0 }],
  ['web process RSS', 'memory', { digits: 0, unit: ' MB' }],
];

function report(title, big, small) {
  console.log(`\n${title}`);
  for (const [label, key, format] of MEASURES) {
    const large = big.runs.map((run) => run[key]).filter((value) => value !== undefined);
    const baseline = small.runs.map((run) => run[key]).filter((value) => value !== undefined);
    if (!large.length) continue;
    console.log(`  ${`${big.label}: ${label}`.padEnd(44)} ${summary(large, format)}`);
    console.log(`  ${`${small.label}: ${label}`.padEnd(44)} ${summary(baseline, format)}`);
    console.log(`  ${''.padEnd(44)} ratio ${ratioSummary(large, baseline)}`);
  }
}

// Three readings a second apart once the page has settled, their median:
// the page cannot ask for a collection, so one reading may come just before
// one.
async function settledMemory(home) {
  const readings = [];
  for (let index = 0; index < 3; index++) {
    await sleep(index ? 1000 : 3000);
    readings.push(webMemory(home));
  }
  return { rss: median(readings.map((one) => one.rss)), pss: median(readings.map((one) => one.pss)) };
}

const program = await startProgram({ language: 'zh-CN' });
try {
  const { session, home } = program;
  await session.setScriptTimeout(300000);
  await signInWithPhoneCode(program, '13900139000');
  const folder = join(home, 'bench-documents');
  mkdirSync(folder, { recursive: true });
  const file = (name) => join(folder, name);
  await writeCsv(file('measurements.csv'), CSV_MB * 1024 * 1024);
  await writeCsv(file('small.csv'), 4096);
  writeFileSync(file('small.csv'), readFileSync(file('small.csv'), 'utf8').split('\n').slice(0, 11).join('\n') + '\n');
  writeWorkbook(file('results.xlsx'), 5000);
  writeWorkbook(file('small.xlsx'), 10);
  writePdf(file('paper.pdf'), textPages(60, 62));
  writePdf(file('figures.pdf'), photoPages(folder, 8));
  writePdf(file('note.pdf'), textPages(1, 3));
  await writeDocx(file('report.docx'), 400);
  await writePptx(file('slides.pptx'), folder, 6);
  await writePptx(file('small.pptx'), folder, 1, '160x90');
  execFileSync('convert', ['-seed', '3', '-size', '2400x1600', 'plasma:fractal', file('photo.png')]);
  writeFileSync(file('empty.txt'), '');
  const names = ['measurements.csv', 'small.csv', 'results.xlsx', 'small.xlsx', 'paper.pdf', 'figures.pdf', 'note.pdf', 'report.docx', 'slides.pptx', 'photo.png'];
  for (const name of [...names, 'small.pptx']) await seedTask(session, taskOf(name), file(name));

  // Before the other parts: a process that has shown large documents keeps
  // some of its memory whatever the page lets go.
  // The web process of a fresh page, and after a round of previews in it.
  let fresh = null;
  const kept = {};
  let afterRound = null;
  if (PARTS.has('memory')) {
    const round = MEMORY_FILES ?? names;
    const unknown = round.filter((name) => !names.includes(name));
    if (unknown.length) throw new Error(`BENCH_MEMORY_FILES: no such file ${unknown.join(', ')} (the files are ${names.join(', ')})`);
    fresh = await settledMemory(home);
    for (let opening = 0; opening < MEMORY_OPENINGS; opening++) {
      const name = round[opening % round.length];
      const before = webMemory(home).pss;
      if (MEMORY_PREVIEWS) await previewRun(program, name, { scroll: false });
      else {
        await openTask(session, taskOf(name));
        await closeTask(session);
      }
      await sleep(1000);
      // What each kind of preview left behind, its first opening apart (the
      // viewer's code loads with it).
      if (opening >= round.length) kept[name] = (kept[name] ?? 0) + webMemory(home).pss - before;
    }
    await route(session, '/');
    afterRound = await settledMemory(home);
    // What is still held a while later was kept, not merely not yet
    // collected.
    await sleep(20000);
    afterRound.later = await settledMemory(home);
  }

  if (PARTS.has('knowledge') || PARTS.has('adding')) {
    const added = await addToKnowledge(program, file('measurements.csv'));
    await addToKnowledge(program, file('empty.txt'));
    console.log(`adding the ${CSV_MB} MB CSV to the knowledge base: ${added.elapsed.toFixed(0)} ms, longest frame ${added.longest.toFixed(0)} ms`);
    await addingRows(program, folder);
  }
  await session.navigate(`${OWN_ORIGIN}/`);
  await waitForPage(session, '/');

  const pairs = [];
  if (PARTS.has('tables'))
    pairs.push(
      [`CSV preview (${CSV_MB} MB against 10 rows)`, 'measurements.csv', `${CSV_MB} MB CSV`, 'small.csv', '10-row CSV'],
      ['XLSX preview (5,000 rows against 10)', 'results.xlsx', '5,000-row XLSX', 'small.xlsx', '10-row XLSX'],
    );
  if (PARTS.has('pdf'))
    pairs.push(
      ['PDF preview (60 text pages against 1 page)', 'paper.pdf', '60-page text PDF', 'note.pdf', '1-page PDF'],
      ['PDF preview (8 full-page photographs against 1 text page)', 'figures.pdf', '8-photo PDF', 'note.pdf', '1-page PDF'],
    );
  if (PARTS.has('slides'))
    pairs.push(['Presentation preview (6 slides, 3 full-screen pictures, against 1 slide with a small one)', 'slides.pptx', '6-slide PPTX', 'small.pptx', '1-slide PPTX']);
  const results = [];
  for (const [title, big, bigLabel, small, smallLabel] of pairs) {
    // Once unmeasured: the viewer's code and pdf.js load with the first.
    await previewRun(program, small, { scroll: false });
    const measured = { title, big: { label: bigLabel, runs: [] }, small: { label: smallLabel, runs: [] } };
    await alternate(
      RUNS,
      async () => measured.big.runs.push(await previewRun(program, big)),
      async () => measured.small.runs.push(await previewRun(program, small)),
    );
    console.log(`${title}: ${JSON.stringify({ big: measured.big.runs, small: measured.small.runs }, (key, value) => (key === 'frames' ? undefined : typeof value === 'number' ? Math.round(value) : value))}`);
    results.push(measured);
  }
  const knowledge = { big: { label: `${CSV_MB} MB text`, runs: [] }, small: { label: 'empty text', runs: [] } };
  if (PARTS.has('knowledge'))
    await alternate(
      RUNS,
      async () => knowledge.big.runs.push(await knowledgeRun(program, 'measurements.csv')),
      async () => knowledge.small.runs.push(await knowledgeRun(program, 'empty.txt')),
    );

  for (const measured of results) report(`${measured.title}, ${RUNS} pairs`, measured.big, measured.small);
  if (knowledge.big.runs.length) report(`Knowledge page opened on a document, ${RUNS} pairs`, knowledge.big, knowledge.small);
  if (afterRound) {
    const opened = MEMORY_PREVIEWS ? 'previews opened and closed' : 'tasks opened and closed without their preview';
    console.log(`\nWeb process after ${MEMORY_OPENINGS} ${opened} (${(MEMORY_FILES ?? names).join(', ')} in turn), against before the first (median of three readings)`);
    for (const key of ['rss', 'pss'])
      console.log(
        `  ${key.toUpperCase().padEnd(4)} before ${fresh[key].toFixed(0)} MB, after ${afterRound[key].toFixed(0)} MB (ratio ${(afterRound[key] / fresh[key]).toFixed(2)}), 20 s later ${afterRound.later[key].toFixed(0)} MB (ratio ${(afterRound.later[key] / fresh[key]).toFixed(2)})`,
      );
    console.log(`  PSS left behind by the openings after the first of each kind: ${Object.entries(kept).map(([name, megabytes]) => `${name} ${megabytes.toFixed(0)} MB`).join(', ')}`);
  }
} finally {
  await program.stop();
}
