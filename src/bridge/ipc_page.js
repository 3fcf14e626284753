// Lumendesk desktop bridge, page side. Injected at document start into the
// top frame of the application's own pages. The page reaches the native side
// only through window.__LUMENDESK_IPC__.invoke, which posts each call's text
// straight to the message handler and reads its reply.
//
// Every frame of the window (a preview of another origin too) can post to
// that handler, so each message begins with the token the native side
// writes into this script at each start: it refuses a message without it.
// The token lives only in this closure: no frame of another origin can read
// this script, a top frame of another origin gets no copy of it, and the
// token never passes through anything a script of the page could replace.
(() => {
  'use strict';
  if (Object.prototype.hasOwnProperty.call(window, '__LUMENDESK_IPC__')) return;

  const TOKEN = '@BRIDGE_TOKEN@';
  // Taken before any script of the page runs, so none can put itself in
  // between.
  const handler = window.webkit.messageHandlers.lumendeskIpc;
  const post = handler.postMessage.bind(handler);
  const send = (message) => post(TOKEN + message);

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
  const LONG_MARK = '\x01';
  const now = () => performance.now();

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

  function settle(reply) {
    if (reply && reply.ok === true) return reply.value;
    throw reply && typeof reply.error === 'string' ? reply.error : INVALID_TEXT;
  }

  // The next part is asked for before the one on its way has come, so the
  // native side sends it while this side reads the last one: waiting for
  // each part before asking for the next left both sides idle half the time.
  // No more than two requests are ever waiting there, so a short call sent
  // meanwhile queues behind at most two parts.
  async function takeParts(number, count, queue) {
    const ask = () => send(LONG_MARK + number).catch(() => '');
    let coming = count > 0 ? ask() : null;
    for (let i = 0; i < count; i++) {
      const asked = coming;
      coming = i + 1 < count ? ask() : null;
      const part = await asked;
      if (typeof part !== 'string' || part === '') return queue.push(null);
      queue.push(part);
    }
  }

  // A long answer is announced as LONG_MARK, its number, ':' and its number
  // of parts; each message of LONG_MARK and the number takes the next part.
  function answer(reply) {
    if (typeof reply !== 'string') throw INVALID_TEXT;
    if (reply[0] === LONG_MARK) {
      const [number, text] = reply.slice(1).split(':');
      const count = Number(text);
      const queue = partQueue();
      takeParts(number, count, queue);
      return readLong(count, queue).then(settle, () => {
        throw INVALID_TEXT;
      });
    }
    let parsed;
    try {
      parsed = JSON.parse(reply);
    } catch (error) {
      throw INVALID_TEXT;
    }
    return settle(parsed);
  }

  function refused(error) {
    throw String(error && error.message ? error.message : error);
  }

  function invoke(cmd, args) {
    if (typeof cmd !== 'string') return Promise.reject('The command name must be a string');
    let message;
    try {
      message = encode(cmd, args);
    } catch (error) {
      return Promise.reject('The arguments of ' + cmd + ' cannot be sent: ' + String(error && error.message ? error.message : error));
    }
    return send(message).then(answer, refused);
  }

  Object.defineProperty(window, '__LUMENDESK_IPC__', {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
