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

  document.addEventListener(REPLY_EVENT, (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const separator = text.indexOf(':');
    const id = Number(text.slice(0, separator));
    const call = pending.get(id);
    if (!call) return;
    pending.delete(id);
    let reply;
    try {
      reply = JSON.parse(text.slice(separator + 1));
    } catch (error) {
      call.reject('Invalid reply from the desktop layer');
      return;
    }
    if (reply && reply.ok === true) call.resolve(reply.value);
    else call.reject(reply && typeof reply.error === 'string' ? reply.error : 'Invalid reply from the desktop layer');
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
