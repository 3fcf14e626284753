/// <reference lib="webworker" />
import type { PieceReply, PieceRequest } from './piece-parsing'
import { pieceTree } from './piece-tree'

// Parses the pieces of long answers off the page's thread, one after
// another in the order asked, and hands back their HTML trees: the parser's
// garbage is this worker's, collected on its own thread, where a pause
// holds no frame of the page.

const scope = self as unknown as DedicatedWorkerGlobalScope

scope.onmessage = (event: MessageEvent<PieceRequest>) => {
  const { id, text, options } = event.data
  let reply: PieceReply
  try {
    reply = { id, tree: pieceTree(text, options, true) }
  } catch (error) {
    reply = { id, error: error instanceof Error ? error.message : String(error) }
  }
  scope.postMessage(reply)
}
