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

  // One reply event is dispatched again and again (a new event object for
  // each answer costs the page's thread more); an answer given while it is
  // on its way (from a listener of it) gets an event of its own.
  let replyEvent = null;
  let replyOnItsWay = false;
  function answer(id, reply) {
    const detail = id + ':' + reply;
    if (replyOnItsWay) {
      document.dispatchEvent(new CustomEvent(REPLY_EVENT, { detail }));
      return;
    }
    replyEvent = replyEvent || document.createEvent('CustomEvent');
    replyEvent.initCustomEvent(REPLY_EVENT, false, false, detail);
    replyOnItsWay = true;
    try {
      document.dispatchEvent(replyEvent);
    } finally {
      replyOnItsWay = false;
    }
  }

  // The next part is asked for before the one on its way has come, so the
  // native side sends it while this side hands the last one on: waiting for
  // each part before asking for the next left both sides idle half the time.
  // No more than two requests are ever waiting there, so a short call sent
  // meanwhile queues behind at most two parts.
  async function relayParts(id, reply) {
    const [number, text] = reply.slice(1).split(':');
    const count = Number(text);
    answer(id, LONG_MARK + count);
    const ask = () => handler.postMessage(LONG_MARK + number).catch(() => '');
    let coming = count > 0 ? ask() : null;
    for (let i = 0; i < count; i++) {
      const asked = coming;
      coming = i + 1 < count ? ask() : null;
      const part = await asked;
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
