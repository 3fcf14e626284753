// Lumendesk desktop bridge, channel side. Runs in the isolated script world
// "lumendesk-bridge" of the top frame only: it alone can reach the message
// handler, and it only relays strings between the page and the native side.
(() => {
  'use strict';
  const handler = window.webkit.messageHandlers.lumendeskIpc;
  const REQUEST_EVENT = 'lumendesk:ipc-request';
  const REPLY_EVENT = 'lumendesk:ipc-reply';

  // A long answer is announced as LONG_MARK, its number, ':' and its number
  // of parts; each message of LONG_MARK and the number takes the next part.
  // The page gets LONG_MARK and the number of parts, then each part after
  // PART_MARK as it comes (or FAILED_MARK), and reads them line by line.
  const LONG_MARK = '\x01';
  const PART_MARK = '\x02';
  const FAILED_MARK = '\x03';
  const INVALID = JSON.stringify({ ok: false, error: 'Invalid reply from the desktop layer' });

  function answer(id, reply) {
    document.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail: id + ':' + reply }));
  }

  async function relayParts(id, reply) {
    const [number, count] = reply.slice(1).split(':');
    answer(id, LONG_MARK + Number(count));
    for (let i = 0; i < Number(count); i++) {
      const part = await handler.postMessage(LONG_MARK + number).catch(() => '');
      if (typeof part !== 'string' || part === '') return answer(id, FAILED_MARK);
      answer(id, PART_MARK + part);
    }
  }

  document.addEventListener(REQUEST_EVENT, (event) => {
    const text = event.detail;
    if (typeof text !== 'string') return;
    const separator = text.indexOf(':');
    if (separator <= 0) return;
    const id = text.slice(0, separator);
    const message = text.slice(separator + 1);
    // The parts are the relay's own to take.
    if (message[0] === LONG_MARK) return answer(id, INVALID);
    handler.postMessage(message).then(
      (reply) => (typeof reply !== 'string' ? answer(id, INVALID) : reply[0] === LONG_MARK ? relayParts(id, reply) : answer(id, reply)),
      (error) => answer(id, JSON.stringify({ ok: false, error: String(error && error.message ? error.message : error) })),
    );
  });
})();
