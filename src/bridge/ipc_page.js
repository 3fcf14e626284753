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
  // A long answer is this character, the number of parts of its body, ':'
  // and the path of its parts on our own scheme (see readLong).
  const LONG_MARK = '\x01';
  // Taken now: nothing the page does later changes how answers are read.
  const fetchBody = window.fetch.bind(window);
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

  // The body of a long answer, one JSON text a line: either the reply
  // itself, or {"ok":true,"items":N} and then lines of arrays whose N
  // elements in order make the answer's value. It comes in `count` parts of
  // whole lines, each fetched once, in order, from `path` and its number;
  // the next is asked for while this one is read, and no sooner (the
  // desktop layer's other answers queue behind what is on its way). Each
  // line is parsed on its own, and the answer only counts when every part
  // is there.
  async function readLong(count, path) {
    const part = (number) => fetchBody(path + number, { cache: 'no-store' }).then((response) => {
      if (!response.ok) throw new Error(INVALID_TEXT);
      return response.text();
    });
    let head;
    const parts = [];
    let items = 0;
    let sliceStart = now();
    let next = part(0);
    try {
      for (let number = 0; number < count; number++) {
        const text = await next;
        next = number + 1 < count ? part(number + 1) : null;
        if (!text.endsWith('\n')) throw new Error(INVALID_TEXT);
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
    } catch (error) {
      next?.catch(() => undefined);
      throw error;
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
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    if (text[separator + 1] === LONG_MARK) {
      const colon = text.indexOf(':', separator + 2);
      readLong(Number(text.slice(separator + 2, colon)), text.slice(colon + 1)).then(
        (reply) => settle(call, reply),
        () => call.reject(INVALID_TEXT),
      );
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
      document.dispatchEvent(new CustomEvent(REQUEST_EVENT, { detail: id + ':' + message }));
    });
  }

  Object.defineProperty(window, '__LUMENDESK_IPC__', {
    value: Object.freeze({ invoke }),
    writable: false,
    enumerable: false,
    configurable: false,
  });
})();
