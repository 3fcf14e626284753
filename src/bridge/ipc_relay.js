// Lumendesk desktop bridge, channel side. Runs in the isolated script world
// "lumendesk-bridge" of the top frame only: it alone can reach the message
// handler, and it only relays strings between the page and the native side.
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.lumendeskIpc;
  const REQUEST_EVENT = 'lumendesk:ipc-request';
  const REPLY_EVENT = 'lumendesk:ipc-reply';

  // A long answer is announced as PIECE_MARK, its number, ':' and its
  // number of pieces; each message of PIECE_MARK and the number takes the
  // next piece.
  const PIECE_MARK = '\x01';
  const INVALID = JSON.stringify({ ok: false, error: 'Invalid reply from the desktop layer' });

  function answer(id, reply) {
    document.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: id + ':' + reply }));
  }

  async function whole(reply) {
    if (typeof reply !== 'string') return INVALID;
    if (reply[0] !== PIECE_MARK) return reply;
    const [number, count] = reply.slice(1).split(':');
    const pieces = [];
    for (let i = 0; i < Number(count); i++) {
      const piece = await handler.postMessage(PIECE_MARK + number);
      if (typeof piece !== 'string' || piece === '') return INVALID;
      pieces.push(piece);
    }
    return pieces.join('');
  }

  document.addEventListener(REQUEST_EVENT, (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const separator = text.indexOf(':');
    if (separator <= 0) return;
    const id = text.slice(0, separator);
    const message = text.slice(separator + 1);
    // Pieces are the relay's own to take.
    if (message[0] === PIECE_MARK) return answer(id, INVALID);
    handler.postMessage(message).then(whole).then(
      (reply) => answer(id, reply),
      (error) => answer(id, JSON.stringify({ ok: false, error: String(error && error.message ? error.message : error) })),
    );
  });
})();
