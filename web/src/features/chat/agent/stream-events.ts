// The run endpoints' reply body: UTF-8 text cut into lines at "\n"; a line
// that begins with "data: " carries one event, the JSON object after it.
// Other lines, lines whose JSON does not parse and an unfinished last line
// are skipped.

export type StreamEvent = Record<string, unknown> & { type?: unknown }

const EVENT_PREFIX = 'data: '

export function parseEventLine(line: string): StreamEvent | null {
  if (!line.startsWith(EVENT_PREFIX)) return null
  try {
    const value: unknown = JSON.parse(line.slice(EVENT_PREFIX.length))
    return value && typeof value === 'object' && !Array.isArray(value) ? (value as StreamEvent) : null
  } catch {
    return null
  }
}

// Yields the events as whole lines arrive. A chunk may end inside a line or
// inside a multi-byte character: the rest waits for the next chunk.
export async function* readStreamEvents(reader: ReadableStreamDefaultReader<Uint8Array>): AsyncGenerator<StreamEvent> {
  const decoder = new TextDecoder('utf-8')
  let pending = ''
  for (;;) {
    const { done, value } = await reader.read()
    if (done) return
    pending += decoder.decode(value, { stream: true })
    let end: number
    while ((end = pending.indexOf('\n')) >= 0) {
      const line = pending.slice(0, end)
      pending = pending.slice(end + 1)
      const event = parseEventLine(line)
      if (event) yield event
    }
  }
}
