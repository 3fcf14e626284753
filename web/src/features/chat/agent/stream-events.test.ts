import { describe, expect, it } from 'vitest'
import { readStreamEvents } from './stream-events'

const encoder = new TextEncoder()

function chunked(...chunks: (string | Uint8Array)[]): ReadableStreamDefaultReader<Uint8Array> {
  const queue = chunks.map((chunk) => (typeof chunk === 'string' ? encoder.encode(chunk) : chunk))
  return new ReadableStream<Uint8Array>({
    pull(controller) {
      const next = queue.shift()
      if (next) controller.enqueue(next)
      else controller.close()
    },
  }).getReader()
}

async function events(...chunks: (string | Uint8Array)[]): Promise<unknown[]> {
  const seen: unknown[] = []
  for await (const event of readStreamEvents(chunked(...chunks))) seen.push(event)
  return seen
}

const delta = encoder.encode('data: {"type":"text","content":"研读"}\n')

describe('event framing', () => {
  it.each([
    ['one event per data line', ['data: {"type":"session","sessionId":"s"}\n\ndata: {"type":"done"}\n\n'], [{ type: 'session', sessionId: 's' }, { type: 'done' }]],
    ['a line split across chunks', ['data: {"type":"te', 'xt","content":"a"}\n'], [{ type: 'text', content: 'a' }]],
    ['a chunk cut inside a multi-byte character', [delta.slice(0, 33), delta.slice(33)], [{ type: 'text', content: '研读' }]],
    ['no blank after "data:"', ['data:{"type":"done"}\n'], []],
    ['other lines', [': keep-alive\nevent: message\nid: 4\n\n'], []],
    ['bad JSON between good lines', ['data: {"type":"a"}\ndata: {oops\ndata: {"type":"b"}\n'], [{ type: 'a' }, { type: 'b' }]],
    ['JSON that is no object', ['data: [1,2]\ndata: "done"\ndata: null\n'], []],
    ['an unfinished last line', ['data: {"type":"a"}\ndata: {"type":"b"}'], [{ type: 'a' }]],
    ['a carriage return before the line end', ['data: {"type":"a"}\r\n'], [{ type: 'a' }]],
  ])('%s', async (_case, chunks, expected) => {
    expect(await events(...chunks)).toEqual(expected)
  })

  it('cuts the sample inside the character', () => {
    // 研 is E7 A0 94 and starts at byte 32.
    expect([...delta.slice(32, 35)]).toEqual([0xe7, 0xa0, 0x94])
  })
})
