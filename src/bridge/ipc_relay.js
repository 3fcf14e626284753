// Lumendesk desktop bridge, channel side. Runs in the isolated script world
// "lumendesk-bridge" of the top frame only: it alone can reach the message
// handler, and it only relays strings between the page and the native side.
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.lumendeskIpc;
  const REQUEST_EVENT = 'lumendesk:ipc-request';
  const REPLY_EVENT = 'lumendesk:ipc-reply';

  // A long answer comes as LONG_MARK and the path the page fetches it from;
  // it passes through like any other reply. A message of the page that
  // begins with it is no call of the page script's.
  const LONG_MARK = '\x01';
  const INVALID = JSON.stringify({ ok: false, error: 'Invalid reply from the desktop layer' });

  function answer(id, reply) {
    document.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: id + ':' + reply }));
  }

  document.addEventListener(REQUEST_EVENT, (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const separator = text.indexOf(':');
    if (separator <= 0) return;
    const id = text.slice(0, separator);
    const message = text.slice(separator + 1);
    if (message[0] === LONG_MARK) return answer(id, INVALID);
    handler.postMessage(message).then(
      (reply) => answer(id, typeof reply === 'string' ? reply : INVALID),
      (error) => answer(id, JSON.stringify({ ok: false, error: String(error && error.message ? error.message : error) })),
    );
  });
})();
