import { base64ToBytes, bytesToBase64 } from '../base64'
import { invokeNative } from './bridge'

// HTTP facility: requests that leave through the host's network stack and are
// bound by its HTTP scope rather than by the page's origin rules. Loaded on
// demand (its own small script), so the first load does not carry it.
// Wire shapes:
//   plugin:http|fetch             {method, url, headers: [name, value][],
//                                  body: base64 | null}          → request id
//   plugin:http|fetch_send        {rid: request id}              → SentResponse
//   plugin:http|fetch_read_body   {rid: body id}                 → base64 part, or null at the end
//   plugin:http|fetch_cancel      {rid: request id}              → null
//   plugin:http|fetch_cancel_body {rid: body id}                 → null

interface SentResponse {
  status: number
  statusText: string
  url: string
  headers: [string, string][]
  rid: number // body id for fetch_read_body
}

const NULL_BODY_STATUSES = new Set([101, 103, 204, 205, 304])

function abortError(): DOMException {
  return new DOMException('The operation was aborted.', 'AbortError')
}

export async function httpFetch(input: RequestInfo | URL, init?: RequestInit): Promise<Response> {
  const request = new Request(input, init)
  const signal = request.signal
  if (signal.aborted) throw abortError()

  const body = request.body ? new Uint8Array(await request.arrayBuffer()) : null
  const rid = await invokeNative<number>('plugin:http|fetch', {
    method: request.method,
    url: request.url,
    headers: [...request.headers.entries()],
    body: body ? bytesToBase64(body) : null,
  })

  const cancel = () => {
    invokeNative('plugin:http|fetch_cancel', { rid }).catch(() => undefined)
  }
  signal.addEventListener('abort', cancel, { once: true })
  let sent: SentResponse
  try {
    sent = await invokeNative<SentResponse>('plugin:http|fetch_send', { rid })
  } finally {
    signal.removeEventListener('abort', cancel)
  }
  if (signal.aborted) throw abortError()

  const bodyId = sent.rid
  const stream = NULL_BODY_STATUSES.has(sent.status)
    ? null
    : new ReadableStream<Uint8Array>({
        async pull(controller) {
          if (signal.aborted) {
            invokeNative('plugin:http|fetch_cancel_body', { rid: bodyId }).catch(() => undefined)
            controller.error(abortError())
            return
          }
          const chunk = await invokeNative<string | null>('plugin:http|fetch_read_body', { rid: bodyId })
          if (chunk === null) controller.close()
          else if (chunk) controller.enqueue(base64ToBytes(chunk))
        },
        cancel() {
          invokeNative('plugin:http|fetch_cancel_body', { rid: bodyId }).catch(() => undefined)
        },
      })

  const response = new Response(stream, { status: sent.status, statusText: sent.statusText, headers: sent.headers })
  Object.defineProperty(response, 'url', { value: sent.url })
  return response
}
