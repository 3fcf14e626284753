// window-test-session: keyring
// A task page the user has left is given back soon, in the real program: its
// messages (and the typeset formulas in them) must not wait in the web
// process for the engine's next full collection, which a small script heap
// puts off for many pages.
import { describe, test } from 'node:test';
import assert from 'node:assert/strict';
import { signedInProgram } from './shell_support.mjs';
import { openTask, storeTask } from './stored_task.mjs';
import { scaled, waitFor } from './webdriver.mjs';

const TEST_TIMEOUT = scaled(120000);

// Holds the open task's message list only weakly (an element handed back to
// the driver would be held by it).
const HOLD_WEAKLY = `
  window.__closedTaskList = new WeakRef(document.querySelector('[data-testid=task-main] [data-testid=message-list]'));
  return true;`;

describe('a closed task page', () => {
  const suite = signedInProgram();

  test('its messages are freed a few seconds after the page left it', { timeout: TEST_TIMEOUT }, async (t) => {
    const program = suite.use(t);
    if (!program) return;
    const { session } = program;
    const answer = Array.from({ length: 200 }, (_, index) => `${index + 1}. Step ${index + 1}: $y_{${index}} = \\sqrt{${index} + x^2}$`).join('\n');
    await storeTask(session, 'closed', [
      { type: 'user', content: 'Derive the steps.' },
      { type: 'text', content: answer },
    ]);
    await openTask(session, 'closed');
    assert.equal(await session.execute(HOLD_WEAKLY), true);
    await session.execute(`history.pushState({}, '', '/'); dispatchEvent(new PopStateEvent('popstate'));`);
    await waitFor(() => session.execute(`return !document.querySelector('[data-testid=task-main]')`), { what: 'the home page' });
    await waitFor(() => session.execute(`return window.__closedTaskList.deref() === undefined`), {
      timeoutMs: 5000,
      what: 'the closed task page\'s message list to be freed',
    });
  });
});
