/// <reference lib="webworker" />
import { readPresentation, type PresentationReply, type PresentationRequest } from './presentation-read'

// Unpacks and reads one presentation per worker, off the page's thread: the
// page shows the first slide as soon as it is here and takes the others in
// pieces.

const scope = self as unknown as DedicatedWorkerGlobalScope & { setImmediate?: unknown }

// JSZip hands every 16 KB of a part on to its next step in a task of its
// own (setImmediate; in a worker, a message through a channel), so that a
// page's thread may draw between them. This worker has nothing to yield to,
// and those hops took longer than the unpacking: they run as microtasks.
scope.setImmediate = (run: (...args: unknown[]) => void, ...args: unknown[]) => queueMicrotask(() => run(...args))

scope.onmessage = (event: MessageEvent<PresentationRequest>) => {
  void readPresentation(event.data.bytes, (reply: PresentationReply) => scope.postMessage(reply))
}
