// The page of the plain program (started without WebDriver, with
// WEBKIT_INSPECTOR_HTTP_SERVER=INSPECTOR), through WebKit's remote
// inspector: its HTTP server, inside the bench's own network namespace.
// WebKitWebDriver starts the program with an inspector server of its own,
// so a program driven by it cannot be reached this way too.
import { spawn } from 'node:child_process';
import { PROGRAM } from '../tests/window/program.mjs';
import { waitFor } from '../tests/window/webdriver.mjs';

export const INSPECTOR = '127.0.0.1:9226';

export class PageInspector {
  static async open(timeoutMs = 30000) {
    await waitFor(async () => (await fetch(`http://${INSPECTOR}/`).then((response) => response.text()).catch(() => '')).includes('/WebPage'), {
      timeoutMs,
      intervalMs: 200,
      what: 'the remote inspector',
    });
    const listing = await (await fetch(`http://${INSPECTOR}/`)).text();
    const path = listing.match(/'\/socket\/[0-9]+\/[0-9]+\/WebPage'/)[0].slice(1, -1);
    const inspector = new PageInspector(new WebSocket(`ws://${INSPECTOR}${path}`));
    await waitFor(() => inspector.target, { timeoutMs, what: 'the page\'s inspector target' });
    return inspector;
  }

  constructor(socket) {
    this.socket = socket;
    this.next = 1;
    this.pending = new Map();
    this.listeners = new Map();
    socket.onmessage = (event) => {
      const message = JSON.parse(event.data);
      if (message.method === 'Target.targetCreated') this.target = message.params.targetInfo.targetId;
      if (message.method !== 'Target.dispatchMessageFromTarget') return;
      const inner = JSON.parse(message.params.message);
      if (inner.method) {
        for (const listener of this.listeners.get(inner.method) ?? []) listener(inner.params);
        return;
      }
      const waiting = this.pending.get(inner.id);
      if (!waiting) return;
      this.pending.delete(inner.id);
      if (inner.error) waiting.reject(new Error(`${waiting.method}: ${JSON.stringify(inner.error)}`));
      else waiting.resolve(inner.result);
    };
  }

  /** Sends the page's inspector `method` with `params`; resolves to its result. */
  send(method, params = {}) {
    const id = this.next++;
    const message = { id, method, params };
    return new Promise((resolve, reject) => {
      this.pending.set(id, { resolve, reject, method });
      this.socket.send(JSON.stringify({ id, method: 'Target.sendMessageToTarget', params: { targetId: this.target, message: JSON.stringify(message) } }));
    });
  }

  /** Calls `listener(params)` for every event `method` (say 'Timeline.eventRecorded'). */
  on(method, listener) {
    if (!this.listeners.has(method)) this.listeners.set(method, []);
    this.listeners.get(method).push(listener);
  }

  /**
   * The value of `expression` in the page; `gesture` runs it as a user's
   * action, `awaited` waits for the promise it gives and takes its value.
   */
  async evaluate(expression, { gesture = false, awaited = false } = {}) {
    let reply = await this.send('Runtime.evaluate', { expression, returnByValue: !awaited, emulateUserGesture: gesture });
    if (awaited && !reply.wasThrown) reply = await this.send('Runtime.awaitPromise', { promiseObjectId: reply.result.objectId, returnByValue: true });
    if (reply.wasThrown) throw new Error(JSON.stringify(reply.result));
    return reply.result.value;
  }

  close() {
    this.socket.close();
  }
}

/**
 * Starts the plain program on the home of `env` (a temporary home's
 * environment), with its inspector server and without automation, runs
 * `use(page)` on its page and ends the program, whatever `use` did.
 */
export async function withPlainProgram(env, use, { timeoutMs = 30000 } = {}) {
  const own = { ...env, WEBKIT_INSPECTOR_HTTP_SERVER: INSPECTOR };
  delete own.LUMENDESK_AUTOMATION;
  if (!own.DBUS_SESSION_BUS_ADDRESS) own.NO_AT_BRIDGE = '1';
  const child = spawn(PROGRAM, [], { env: own, stdio: 'ignore' });
  let page;
  try {
    page = await PageInspector.open(timeoutMs);
    return await use(page);
  } finally {
    page?.close();
    child.kill('SIGTERM');
    await new Promise((resolve) => (child.exitCode === null ? child.once('exit', resolve) : resolve()));
  }
}
