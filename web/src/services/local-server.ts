import { AGENT_SERVER_URL } from './app-constants'

// The client of the local API server: every request the interface makes to
// it goes through here, so the address, the JSON headers and the reading of
// replies are written once.

export interface LocalServerInit extends Omit<RequestInit, 'body' | 'headers'> {
  headers?: Record<string, string>
  // Sent as a JSON body; a request with one is a POST unless told otherwise.
  json?: unknown
}

// What most endpoints answer: {success, error} beside their own members.
export interface LocalServerReply {
  success?: boolean
  error?: string
}

export function localServerUrl(path: string): string {
  return AGENT_SERVER_URL + path
}

export function localServerInit({ json, ...init }: LocalServerInit = {}): RequestInit {
  if (json === undefined) return init
  return {
    ...init,
    method: init.method ?? 'POST',
    headers: { 'Content-Type': 'application/json', ...init.headers },
    body: JSON.stringify(json),
  }
}

export function localServerFetch(path: string, init: LocalServerInit = {}, fetchImpl: typeof fetch = fetch): Promise<Response> {
  return fetchImpl(localServerUrl(path), localServerInit(init))
}

// The reply's JSON object, or null for an empty, malformed or non-object body.
export async function readReply<T extends object>(response: Response): Promise<T | null> {
  try {
    const decoded: unknown = await response.json()
    return decoded && typeof decoded === 'object' ? (decoded as T) : null
  } catch {
    return null
  }
}

// A request whose reply must say success; fails with the server's error, or
// with `fallback` when the reply gives none.
export async function callLocalServer<T extends LocalServerReply = LocalServerReply>(path: string, init: LocalServerInit, fallback: string): Promise<T> {
  const reply = await readReply<T>(await localServerFetch(path, init))
  if (reply?.success !== true) throw new Error(reply?.error || fallback)
  return reply
}

// The text of a failed reply: the server's error, else `fallback` with the
// status text.
export async function failureText(response: Response, fallback: string): Promise<string> {
  const reply = await readReply<{ error?: unknown }>(response)
  if (typeof reply?.error === 'string' && reply.error) return reply.error
  return `${fallback}: ${response.statusText}`
}
