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
  // A long answer is this character and the path of its body on our own
  // scheme (see readLong).
  const LONG_MARK = '\x01';
  // Taken now: nothing the page does later changes how answers are read.
  const fetchBody = window.fetch.bind(window);
  const Decoder = window.TextDecoder;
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
  // elements in order make the answer's value. Each line is parsed on its
  // own, and the whole answer only counts when every line is there.
  async function readLong(path) {
    const response = await fetchBody(path, { cache: 'no-store' });
    if (!response.ok || !response.body) throw new Error(INVALID_TEXT);
    const reader = response.body.getReader();
    const decoder = new Decoder();
    let head;
    const parts = [];
    let items = 0;
    let partial = [];
    let sliceStart = now();
    const take = (line) => {
      if (head === undefined) {
        head = JSON.parse(line);
        return;
      }
      if (!head || head.items === undefined) throw new Error(INVALID_TEXT);
      const part = JSON.parse(line);
      if (!Array.isArray(part)) throw new Error(INVALID_TEXT);
      parts.push(part);
      items += part.length;
    };
    for (;;) {
      const { done, value } = await reader.read();
      const text = done ? decoder.decode() : decoder.decode(value, { stream: true });
      let from = 0;
      for (let end = text.indexOf('\n'); end >= 0; end = text.indexOf('\n', from)) {
        partial.push(text.slice(from, end));
        take(partial.length === 1 ? partial[0] : partial.join(''));
        partial = [];
        from = end + 1;
        if (now() - sliceStart > READING_SLICE_MS) {
          await nextTurn();
          sliceStart = now();
        }
      }
      if (from < text.length) partial.push(text.slice(from));
      if (done) break;
    }
    if (partial.length || head === undefined) throw new Error(INVALID_TEXT);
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
      readLong(text.slice(separator + 2)).then((reply) => settle(call, reply), () => call.reject(INVALID_TEXT));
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
