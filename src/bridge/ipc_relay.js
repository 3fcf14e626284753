// Lumendesk desktop bridge, channel side. Runs in the isolated script world
// "lumendesk-bridge" of the top frame only: it alone can reach the message
// handler, and it only relays strings between the page and the native side.
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.lumendeskIpc;
  const REQUEST_EVENT = 'lumendesk:ipc-request';
  const REPLY_EVENT = 'lumendesk:ipc-reply';

  function answer(id, reply) {
    document.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: id + ':' + reply }));
  }

  document.addEventListener(REQUEST_EVENT, (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const separator = text.indexOf(':');
    if (separator <= 0) return;
    const id = text.slice(0, separator);
    handler.postMessage(text.slice(separator + 1)).then(
      (reply) => answer(id, typeof reply === 'string' ? reply : JSON.stringify({ ok: false, error: 'Invalid reply from the desktop layer' })),
      (error) => answer(id, JSON.stringify({ ok: false, error: String(error && error.message ? error.message : error) })),
    );
  });
})();
