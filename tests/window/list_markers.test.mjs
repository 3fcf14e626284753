// window-test-session: keyring
// The numbers and bullets of lists in an answer, as the window paints them:
// a stored task is opened and the marker of each list's first item (and of a
// two-digit one) is read off the window's screenshot, against the same spot
// painted with every containment between the item and the scrolling box
// lifted, so a marker clipped by the box it sits in shows as missing ink.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { execFileSync } from 'node:child_process';
import { mkdirSync, writeFileSync } from 'node:fs';
import { join } from 'node:path';
import { signedInProgram } from './shell_support.mjs';
import { openTask, storeTask } from './stored_task.mjs';
import { scaled, waitFor } from './webdriver.mjs';

const ARTIFACTS = process.env.LUMENDESK_ARTIFACTS || join(process.cwd(), 'window-tests');
const TEST_TIMEOUT = scaled(120000);
// Wider than any marker: where a marker's ink can be, left of its item.
const MARKER_SPAN = 40;

const ANSWER = [
  'The steps, in order:',
  '',
  ...Array.from({ length: 12 }, (_, index) => `${index + 1}. Step number ${index + 1}`),
  '',
  'And some notes:',
  '',
  '- A first note',
  '- A second note',
].join('\n');

// The items whose markers are read: the first numbered one, the tenth (two
// digits), the first bullet.
const ITEMS = [
  ['ol > li', 0],
  ['ol > li', 9],
  ['ul > li', 0],
];

// Puts the item in the middle of the view (so nothing hides it) and answers
// the box left of it where its marker's ink can be, in viewport pixels.
const PLACE_ITEM = `
  const [selector, index] = arguments;
  const item = document.querySelectorAll('[data-testid=task-main] ' + selector)[index];
  item.scrollIntoView({ block: 'center' });
  return new Promise((resolve) => requestAnimationFrame(() => requestAnimationFrame(() => {
    const rect = item.getBoundingClientRect();
    const line = parseFloat(getComputedStyle(item).lineHeight) || 20;
    done({ left: Math.round(rect.left - ${MARKER_SPAN}), top: Math.round(rect.top), width: ${MARKER_SPAN}, height: Math.round(line), text: item.textContent });
  })));`;

// The columns of `box` in the PNG `shot` holding dark pixels (dark text on
// the light theme): how many, and the leftmost one. Columns, not pixels, so a
// marker drawn a fraction of a pixel lower reads the same.
function ink(shot, box) {
  const gray = execFileSync('convert', ['png:-', '-crop', `${box.width}x${box.height}+${box.left}+${box.top}`, '+repage', '-colorspace', 'gray', '-depth', '8', 'gray:-'], { input: shot });
  const columns = new Set();
  for (let at = 0; at < gray.length; at++) if (gray[at] < 160) columns.add(at % box.width);
  return { columns: columns.size, left: columns.size ? Math.min(...columns) : -1 };
}

describe('list markers in an answer', () => {
  const suite = signedInProgram();

  test('are painted in full: numbers and bullets inside the visible box', { timeout: TEST_TIMEOUT }, async (t) => {
    const program = suite.use(t);
    if (!program) return;
    const { session } = program;
    await storeTask(session, 'lists', [
      { type: 'user', content: 'List the steps.' },
      { type: 'text', content: ANSWER },
    ]);
    await openTask(session, 'lists');
    await waitFor(() => session.execute(`return document.querySelectorAll('[data-testid=task-main] li').length === 14`), { what: 'the answer\'s lists' });
    const painted = [];
    for (const item of ITEMS) {
      const where = await session.executeAsync(PLACE_ITEM, item);
      const shot = await session.screenshot();
      painted.push({ where, shot, drawn: ink(shot, where) });
    }
    mkdirSync(ARTIFACTS, { recursive: true });
    writeFileSync(join(ARTIFACTS, 'list-markers.png'), painted[0].shot);

    // The same spots with nothing between the items and the scrolling box
    // that could clip what they paint.
    await session.execute(`
      const area = document.querySelector('[data-testid=task-main] [data-testid=message-area]');
      for (const item of area.querySelectorAll('li'))
        for (let node = item; node && node !== area; node = node.parentElement) {
          node.style.setProperty('content-visibility', 'visible', 'important');
          node.style.setProperty('contain', 'none', 'important');
          node.style.setProperty('overflow', 'visible', 'important');
        }`);
    for (const [index, item] of ITEMS.entries()) {
      const { where, drawn } = painted[index];
      const unclipped = await session.executeAsync(PLACE_ITEM, item);
      assert.deepEqual([unclipped.left, unclipped.top], [where.left, where.top], 'lifting the containment moved the item');
      const full = ink(await session.screenshot(), unclipped);
      assert.ok(full.columns > 0, `no marker at all beside "${where.text}"`);
      // A clipped marker loses its left part: its leftmost ink moves right.
      assert.ok(Math.abs(drawn.left - full.left) <= 1 && drawn.columns >= full.columns - 1, `the marker beside "${where.text}" is clipped: ${JSON.stringify(drawn)} painted of ${JSON.stringify(full)}`);
    }
  });
});
