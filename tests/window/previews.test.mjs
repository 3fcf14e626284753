// window-test-session: keyring
// The right sidebar and the previews of a finished task in the real program,
// with the stand-in server's scripted runs writing office, web and text files
// into the session folder: each viewer is opened, checked and photographed.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { signedInProgram } from './shell_support.mjs';
import { KEYS, scaled, waitFor } from './webdriver.mjs';

const ARTIFACTS = process.env.LUMENDESK_ARTIFACTS || join(process.cwd(), 'window-tests');
const TEST_TIMEOUT = scaled(180000);
const INPUT = '描述您的研究任务，或直接提问...';

const DATABASE = 'sqlite:lumendesk.db';

// A mono 16-bit PCM WAV of `seconds` holding a quiet 440 Hz tone.
function toneWav(seconds = 2, rate = 8000) {
  const samples = seconds * rate;
  const wav = Buffer.alloc(44 + samples * 2);
  wav.write('RIFF', 0);
  wav.writeUInt32LE(36 + samples * 2, 4);
  wav.write('WAVEfmt ', 8);
  wav.writeUInt32LE(16, 16);
  wav.writeUInt16LE(1, 20);
  wav.writeUInt16LE(1, 22);
  wav.writeUInt32LE(rate, 24);
  wav.writeUInt32LE(rate * 2, 28);
  wav.writeUInt16LE(2, 32);
  wav.writeUInt16LE(16, 34);
  wav.write('data', 36);
  wav.writeUInt32LE(samples * 2, 40);
  for (let index = 0; index < samples; index += 1) wav.writeInt16LE(Math.round(3000 * Math.sin((2 * Math.PI * 440 * index) / rate)), 44 + index * 2);
  return wav;
}

async function sql(session, query, values) {
  await session.invoke('plugin:sql|load', { db: DATABASE });
  const reply = await session.invoke('plugin:sql|execute', { db: DATABASE, query, values });
  if (!reply.ok) throw new Error(`${query} failed: ${JSON.stringify(reply.error)}`);
}

const text = (session, selector) => session.execute(`return document.querySelector(arguments[0])?.textContent ?? null`, [selector]);

async function finishedTask(session, prompt) {
  await session.execute(`history.pushState({}, '', '/'); dispatchEvent(new PopStateEvent('popstate'))`);
  const box = await waitFor(() => session.findElement(`textarea[placeholder="${INPUT}"]`), { timeoutMs: 20000, what: 'the home page\'s input' });
  await session.sendKeys(box, prompt);
  await session.sendKeys(box, KEYS.ENTER);
  const start = await waitFor(
    () => session.execute(`return [...document.querySelectorAll('[data-testid=plan-card] button')].find((button) => button.textContent.trim() === '开始执行') || null`),
    { timeoutMs: 30000, what: 'the plan card\'s start button' },
  );
  await session.execute('arguments[0].click()', [start]);
  await waitFor(
    () =>
      session.execute(
        `const reply = document.querySelector('textarea[placeholder="回复..."]'); return Boolean(reply && !reply.disabled && !document.querySelector('[data-testid=running-tool]'))`,
      ),
    { timeoutMs: 60000, what: 'the finished run' },
  );
  await waitFor(() => session.execute(`return document.querySelector('[data-testid=right-sidebar]')?.getAttribute('aria-hidden') === 'false'`), {
    what: 'the right sidebar',
  });
}

// The artifact rows once the list has settled on `expected`.
async function artifactsShown(session, expected) {
  const names = () => session.execute(`return [...document.querySelectorAll('[data-testid=artifact-list] li')].map((item) => item.textContent.trim())`);
  try {
    await waitFor(async () => JSON.stringify(await names()) === JSON.stringify(expected), { timeoutMs: 20000, what: 'the artifact rows' });
  } catch {
    // Fall through to the comparison, which shows what is there.
  }
  assert.deepEqual(await names(), expected);
}

// Clicks the artifact's row until the preview panel names it.
async function openArtifact(session, name) {
  await waitFor(
    () =>
      session.execute(
        `const shown = document.querySelector('[data-testid=preview-panel] [data-testid=artifact-preview] span')?.textContent;
         if (shown === arguments[0]) return true;
         [...document.querySelectorAll('[data-testid=artifact-list] button')].find((candidate) => candidate.textContent.trim() === arguments[0])?.click();
         return false`,
        [name],
      ),
    { timeoutMs: 20000, intervalMs: 500, what: `the preview of ${name}` },
  );
}

async function shows(session, name, check, what) {
  mkdirSync(ARTIFACTS, { recursive: true });
  let value;
  try {
    value = await waitFor(() => session.execute(check), { timeoutMs: 20000, what });
  } finally {
    // Let the panel finish its layout and paint before the picture; a
    // failed wait leaves the picture of what was shown instead.
    await session.executeAsync('requestAnimationFrame(() => setTimeout(done, 500))');
    writeFileSync(join(ARTIFACTS, `preview-${name}.png`), await session.screenshot());
  }
  return value;
}

describe('previews of a finished task in the program', () => {
  const suite = signedInProgram();

  test('shows the documents of the run, each in its viewer, the PDF drawn in the app', { timeout: TEST_TIMEOUT }, async (t) => {
    const program = suite.use(t);
    if (!program) return;
    const { session } = program;
    await finishedTask(session, '[scenario:files] 整理稀疏注意力的资料');
    await artifactsShown(session, ['notes.md', 'report.docx', 'slides.pptx', 'data.xlsx', 'paper.pdf']);

    await openArtifact(session, 'report.docx');
    await shows(session, 'docx', `return document.querySelector('[data-testid=docx-preview] [role=heading]')?.textContent === '稀疏注意力研究报告'`, 'the DOCX heading');
    assert.equal(await text(session, '[data-testid=docx-preview] p.font-bold'), '核心结论：局部窗口加全局标记在长文本上最稳定。');

    await openArtifact(session, 'slides.pptx');
    await waitFor(() => session.execute(`return document.querySelector('[data-testid=pptx-preview]')?.textContent.includes('稀疏注意力概览')`), { what: 'the first slide' });
    await session.execute(`document.querySelector('[data-testid=pptx-preview] button[aria-label="下一张幻灯片"]').click()`);
    await shows(
      session,
      'pptx',
      `const canvas = document.querySelector('[data-testid=pptx-preview] canvas[aria-label="注意力热图"]'); return canvas?.width === 160`,
      'the second slide\'s picture',
    );

    await openArtifact(session, 'data.xlsx');
    const tabs = await shows(
      session,
      'xlsx',
      `const tabs = [...document.querySelectorAll('[data-testid=excel-preview] [role=tab]')].map((tab) => tab.textContent); return tabs.length ? tabs : null`,
      'the sheet tabs',
    );
    assert.deepEqual(tabs, ['实验结果', '参数设置']);
    assert.match(await text(session, '[data-testid=excel-preview] tbody'), /Longformer/);

    await openArtifact(session, 'notes.md');
    const matter = await shows(
      session,
      'markdown',
      `const cells = [...document.querySelectorAll('[data-testid=front-matter] td')].map((cell) => cell.textContent); return cells.length ? cells : null`,
      'the front matter table',
    );
    assert.deepEqual(matter, ['title', '稀疏注意力笔记', 'author', '研究助手', 'status', '定稿']);

    // The PDF is drawn in the page by pdf.js, whose worker is one of the
    // program's own files; its text layer holds the page's text, the Chinese
    // line read through a CMap the program packs, and its JPEG 2000 square
    // is drawn by the decoder the program packs.
    await openArtifact(session, 'paper.pdf');
    await shows(
      session,
      'pdf',
      `const layer = document.querySelector('[data-testid=pdf-text-layer]');
       const canvas = document.querySelector('[data-testid=pdf-page] canvas');
       if (!layer?.textContent.includes('Sparse attention report') || !layer.textContent.includes('稀疏注意力') || !canvas?.width) return false;
       const context = canvas.getContext('2d');
       const data = context.getImageData(0, 0, canvas.width, canvas.height).data;
       let dark = 0;
       for (let index = 0; index < data.length; index += 4) if (data[index] < 128) dark += 1;
       // The middle of the square: (132, 580) in the page's 612 x 792 points.
       const [r, g, b] = context.getImageData(Math.round((canvas.width * 132) / 612), Math.round((canvas.height * (792 - 580)) / 792), 1, 1).data;
       return dark > 100 && r > 160 && g < 80 && b < 80`,
      'the drawn PDF page, its Chinese text and its JPEG 2000 image',
    );
    assert.equal(
      await session.execute(`return [...document.querySelectorAll('[data-testid=pdf-preview] button')].some((button) => button.getAttribute('aria-label') === 'Open in System App')`),
      true,
    );
    // The worker ran off the page's thread: pdf.js falls back to a worker on
    // the page itself only when a real one cannot start.
    assert.equal(await session.execute(`return Boolean(globalThis.pdfjsWorker)`), false);
  });

  test('plays a short WAV the agent wrote and one the user uploaded', { timeout: TEST_TIMEOUT }, async (t) => {
    const program = suite.use(t);
    if (!program) return;
    const { session, home } = program;
    const path = join(home, 'tone.wav');
    const uploaded = join(home, '.lumendesk', 'uploads', 'voice.wav');
    writeFileSync(path, toneWav());
    mkdirSync(join(home, '.lumendesk', 'uploads'), { recursive: true });
    writeFileSync(uploaded, toneWav());
    const attachments = JSON.stringify([{ id: 'voice', type: 'file', name: 'voice.wav', path: uploaded, mimeType: 'audio/wav' }]);
    await sql(session, "INSERT INTO tasks (id, prompt, status, session_id, task_index) VALUES ('media-task', '录一段提示音', 'completed', '', 1)");
    for (const [type, values] of [
      ['user', ['录一段提示音', null, null, null, attachments]],
      ['tool_use', [null, 'Write', JSON.stringify({ file_path: path }), 'tu_tone', null]],
      ['tool_result', [null, null, null, 'tu_tone', null]],
    ]) {
      await sql(
        session,
        `INSERT INTO messages (task_id, type, content, tool_name, tool_input, tool_use_id, attachments) VALUES ('media-task', '${type}', $1, $2, $3, $4, $5)`,
        values,
      );
    }
    await session.execute(`history.pushState({}, '', '/task?taskId=media-task'); dispatchEvent(new PopStateEvent('popstate'))`);
    await waitFor(() => session.execute(`document.querySelector('button[title="Show sidebar"]')?.click(); return Boolean(document.querySelector('button[title="Hide sidebar"]'))`), {
      what: 'the right sidebar',
    });
    await openArtifact(session, 'tone.wav');
    // Loaded metadata: the player read the bytes and knows the length.
    const duration = await shows(
      session,
      'audio',
      `const audio = document.querySelector('[data-testid=audio-preview] audio'); return audio && audio.readyState >= 1 ? audio.duration : false`,
      'the loaded audio',
    ).catch(async (error) => {
      throw new Error(`${error.message}; the preview shows: ${await text(session, '[data-testid=preview-panel]')}`);
    });
    assert.ok(Math.abs(duration - 2) < 0.1, `duration ${duration}`);
    assert.equal(await session.execute(`return document.querySelector('[data-testid=audio-preview]').textContent.includes('0:02')`), true);

    // The uploaded one, picked in the uploaded materials, plays in the same
    // player instead of showing its bytes as text.
    await waitFor(
      () =>
        session.execute(
          `if (document.querySelector('[data-testid=preview-panel] [data-testid=artifact-preview] span')?.textContent === 'voice.wav') return true;
           document.querySelector('[data-testid=right-sidebar] button[title="voice.wav"]')?.click();
           return false`,
        ),
      { timeoutMs: 20000, intervalMs: 500, what: 'the preview of the uploaded voice.wav' },
    );
    const uploadedDuration = await shows(
      session,
      'uploaded-audio',
      `const audio = document.querySelector('[data-testid=audio-preview] audio'); return audio && audio.readyState >= 1 ? audio.duration : false`,
      'the loaded upload',
    ).catch(async (error) => {
      throw new Error(`${error.message}; the preview shows: ${await text(session, '[data-testid=preview-panel]')}`);
    });
    assert.ok(Math.abs(uploadedDuration - 2) < 0.1, `duration ${uploadedDuration}`);
  });

  test('shows the table and keeps the page\'s script away from the window', { timeout: TEST_TIMEOUT }, async (t) => {
    const program = suite.use(t);
    if (!program) return;
    const { session } = program;
    await finishedTask(session, '[scenario:pages] 做一个演示页');
    await artifactsShown(session, ['table.csv', 'page.html']);

    await openArtifact(session, 'table.csv');
    const cells = await shows(
      session,
      'csv',
      `const row = document.querySelector('[data-testid=csv-preview] tbody tr'); return row ? [...row.querySelectorAll('td')].map((cell) => cell.textContent) : null`,
      'the CSV table',
    );
    assert.deepEqual(cells, ['a', 'b,c', 'd']);

    await openArtifact(session, 'page.html');
    await shows(session, 'html', `return Boolean(document.querySelector('[data-testid=html-preview]'))`, 'the page frame');
    assert.equal(await session.execute(`return document.querySelector('[data-testid=html-preview]').getAttribute('sandbox')`), 'allow-scripts');
    const frame = await session.findElement('[data-testid=html-preview]');
    await session.switchToFrame(frame);
    let inside;
    try {
      inside = await session.execute(`return { parent: document.querySelector('#parent-access')?.textContent, bridge: document.querySelector('#bridge-access')?.textContent }`);
    } finally {
      await session.switchToParentFrame();
    }
    // The page's own policy keeps the inline script from running at all;
    // were it to run, the opaque origin would still keep it out.
    console.log(`page frame in the program: ${JSON.stringify(inside)}`);
    assert.match(inside.parent, /^parent: (script did not run|blocked \(SecurityError\))$/);
    assert.match(inside.bridge, /^bridge: (script did not run|unavailable)$/);
  });
});
