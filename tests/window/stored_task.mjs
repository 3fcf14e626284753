// Stored tasks as the task page reads them back, written through the page's
// own SQL facility, and opening one the way the task list does (a route
// change inside the page, no reload).
import { waitFor } from './webdriver.mjs';

const DATABASE = 'sqlite:lumendesk.db';

// Runs in the page: `messages` is either a list of { type, content } or a
// kind the page makes itself (large ones need no transfer):
//   { kind: 'long-answer', lines }   a question and one answer of `lines`
//                                    list items, a formula on each;
//   { kind: 'many-messages', count } questions and answers by turns.
const STORE = `
  const [db, id, prompt, given] = arguments;
  const make = (spec) => {
    if (Array.isArray(spec)) return spec;
    if (spec.kind === 'long-answer') {
      const lines = Array.from({ length: spec.lines }, (_, index) => '- Line ' + (index + 1) + ': $x_{' + (index + 1) + '} = \\\\frac{' + (index + 1) + '}{2}$');
      return [{ type: 'user', content: 'Make a long list.' }, { type: 'text', content: lines.join('\\n') }];
    }
    return Array.from({ length: spec.count }, (_, index) =>
      index % 2 === 0 ? { type: 'user', content: 'Question ' + index } : { type: 'text', content: 'Answer ' + index + '\\n\\nwith a second paragraph.' });
  };
  (async () => {
    const ipc = window.__LUMENDESK_IPC__;
    await ipc.invoke('plugin:sql|load', { db });
    await ipc.invoke('plugin:sql|execute', { db, query: "INSERT INTO tasks (id, prompt, status) VALUES ($1, $2, 'completed')", values: [id, prompt] });
    // One statement for the whole list: json_each keeps the list's order.
    await ipc.invoke('plugin:sql|execute', {
      db,
      query: "INSERT INTO messages (task_id, type, content) SELECT $1, json_extract(value, '$.type'), json_extract(value, '$.content') FROM json_each($2) ORDER BY key",
      values: [id, JSON.stringify(make(given))],
    });
    done(true);
  })().catch((error) => done({ error: String(error) }));`;

/** Stores a finished task `id` with `messages` (see STORE above). */
export async function storeTask(session, id, messages, prompt = 'Stored task') {
  const stored = await session.executeAsync(STORE, [DATABASE, id, prompt, messages], { timeoutMs: 120000 });
  if (stored !== true) throw new Error(`storing the task ${id} failed: ${JSON.stringify(stored)}`);
}

/**
 * Script text (to run in the page) defining `probe()` (a greet through the
 * bridge, settled by the window's thread), `area()` (the open task's message
 * area) and `rowStarting(text, fromEnd)` (the row starting with `text`
 * among the first or last few drawn: a search of them all would cost frames
 * of its own).
 */
export const TASK_ROWS = `
  const probe = () => window.__LUMENDESK_IPC__.invoke('greet', { name: 'probe' });
  const area = () => document.querySelector('[data-testid=task-main] [data-testid=message-area]');
  const rowStarting = (text, fromEnd) => {
    const items = area()?.querySelectorAll('li, p') ?? [];
    const near = fromEnd ? [...items].slice(-3) : [...items].slice(0, 3);
    return near.find((item) => item.textContent.startsWith(text)) ?? null;
  };`;

/** Script text (to run in the page) that opens the task `id` as the task list does. */
export const OPEN_TASK = `history.pushState({}, '', '/task?taskId=' + encodeURIComponent(arguments[0])); dispatchEvent(new PopStateEvent('popstate'));`;

/** Opens the task `id` and waits until its message list shows. */
export async function openTask(session, id) {
  await session.execute(OPEN_TASK, [id]);
  await waitFor(() => session.execute(`return !!document.querySelector('[data-testid=task-main] [data-testid=message-list]')`), {
    timeoutMs: 30000,
    what: `the task ${id}`,
  });
}
