// Lumendesk desktop bridge, page side. Injected at document start into the
// top frame of the application's own pages. The page reaches the native side
// only through window.__LUMENDESK_IPC__.invoke; the message channel itself
// lives in an isolated script world that page scripts and frames cannot see,
// and the two meet through DOM events on this document carrying strings.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__LUMENDESK_IPC__')) return;

  const REQUEST_EVENT = 'lumendesk:ipc-request';
  const REPLY_EVENT = 'lumendesk:ipc-reply';
  const pending = new Map();
  let nextId = 1;

  // One request event is dispatched again and again: a new event object for
  // each call cost the page's thread some 10-15 us more a call (making it,
  // and collecting it later). A call made while the event is on its way
  // (from a listener of it) gets an event of its own.
  let requestEvent = null;
  let requestOnItsWay = false;
  function sendRequest(detail) {
    if (requestOnItsWay) {
      document.dispatchEvent(new CustomEvent(REQUEST_EVENT, { detail }));
      return;
    }
    requestEvent = requestEvent || document.createEvent('CustomEvent');
    requestEvent.initCustomEvent(REQUEST_EVENT, false, false, detail);
    requestOnItsWay = true;
    try {
      document.dispatchEvent(requestEvent);
    } finally {
      requestOnItsWay = false;
    }
  }

  function toBase64(bytes) {
    let binary = '';
    const CHUNK = 0x8000;
    for (let i = 0; i < bytes.length; i += CHUNK) {
      binary += String.fromCharCode.apply(null, bytes.subarray(i, i + CHUNK));
    }
    return btoa(binary);
  }

  function encode(cmd, args) {
    if (args instanceof ArrayBuffer) {
      return JSON.stringify({ cmd, bytes: toBase64(new Uint8Array(args)) });
    }
    if (ArrayBuffer.isView(args)) {
      return JSON.stringify({ cmd, bytes: toBase64(new Uint8Array(args.buffer, args.byteOffset, args.byteLength)) });
    }
    const json = args === undefined || args === null ? undefined : JSON.stringify(args);
    return '{"cmd":' + JSON.stringify(cmd) + ',"args":' + (json === undefined ? '{}' : json) + '}';
  }

  const INVALID_TEXT = 'Invalid reply from the desktop layer';
  // A long answer is LONG_MARK and its number of parts, then each part as a
  // reply of its own after PART_MARK (FAILED_MARK when one cannot come).
  const LONG_MARK = '\x01';
  const PART_MARK = '\x02';
  const FAILED_MARK = '\x03';
  const now = () => performance.now();
  const longCalls = new Map();

  // The page's thread is handed back after this many milliseconds of
  // reading, so other answers, input and drawing get their turn.
  const READING_SLICE_MS = 8;
  const turns = new MessageChannel();
  const waitingTurns = [];
  turns.port1.onmessage = () => waitingTurns.shift()();
  function nextTurn() {
    return new Promise((resolve) => {
      waitingTurns.push(resolve);
      turns.port2.postMessage(null);
    });
  }

  // The parts of one long answer as they come.
  function partQueue() {
    const parts = [];
    let waiting = null;
    const hand = () => {
      if (waiting && parts.length) {
        const resolve = waiting;
        waiting = null;
        resolve(parts.shift());
      }
    };
    return {
      push(part) {
        parts.push(part);
        hand();
      },
      next() {
        return new Promise((resolve) => {
          waiting = resolve;
          hand();
        });
      },
    };
  }

  // The body of a long answer, one JSON text a line: either the reply
  // itself, or {"ok":true,"items":N} and then lines of arrays whose N
  // elements in order make the answer's value, in `count` parts of whole
  // lines. Each line is parsed on its own, and the answer only counts when
  // every part is there.
  async function readLong(count, queue) {
    let head;
    const parts = [];
    let items = 0;
    for (let number = 0; number < count; number++) {
      const text = await queue.next();
      if (text === null || !text.endsWith('\n')) throw new Error(INVALID_TEXT);
      // Waiting for a part gave the thread back already; only reading counts.
      let sliceStart = now();
      for (let from = 0, end = text.indexOf('\n'); end >= 0; from = end + 1, end = text.indexOf('\n', from)) {
        const line = JSON.parse(text.slice(from, end));
        if (head === undefined) {
          head = line;
        } else {
          if (!head || head.items === undefined || !Array.isArray(line)) throw new Error(INVALID_TEXT);
          parts.push(line);
          items += line.length;
        }
        if (now() - sliceStart > READING_SLICE_MS) {
          await nextTurn();
          sliceStart = now();
        }
      }
    }
    if (head && head.items !== undefined) {
      if (head.ok !== true || items !== head.items) throw new Error(INVALID_TEXT);
      return { ok: true, value: parts.flat() };
    }
    return head;
  }

  function settle(call, reply) {
    if (reply && reply.ok === true) call.resolve(reply.value);
    else call.reject(reply && typeof reply.error === 'string' ? reply.error : INVALID_TEXT);
  }

  document.addEventListener(REPLY_EVENT, (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const separator = text.indexOf(':');
    const id = Number(text.slice(0, separator));
    const mark = text[separator + 1];
    if (mark === PART_MARK || mark === FAILED_MARK) {
      const queue = longCalls.get(id);
      if (queue) queue.push(mark === PART_MARK ? text.slice(separator + 2) : null);
      return;
    }
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (mark === LONG_MARK) {
      const queue = partQueue();
      longCalls.set(id, queue);
      readLong(Number(text.slice(separator + 2)), queue)
        .then((reply) => settle(call, reply), () => call.reject(INVALID_TEXT))
        .finally(() => longCalls.delete(id));
      return;
    }
    let reply;
    try {
      reply = JSON.parse(text.slice(separator + 1));
    } catch (error) {
      call.reject(INVALID_TEXT);
      return;
    }
    settle(call, reply);
  });

  function invoke(cmd, args) {
    return new Promise((resolve, reject) => {
      if (typeof cmd !== 'string') {
        reject('The command name must be a string');
        return;
      }
      let message;
      try {
        message = encode(cmd, args);
      } catch (error) {
        reject('The arguments of ' + cmd + ' cannot be sent: ' + String(error && error.message ? error.message : error));
        return;
      }
      const id = nextId++;
      pending.set(id, { resolve, reject });
      sendRequest(id + ':' + message);
    });
  }

  Object.defineProperty(window, '__LUMENDESK_IPC__', {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
