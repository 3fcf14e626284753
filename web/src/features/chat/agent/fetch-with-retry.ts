// Sends one request of a run. Only a network failure is tried again (after
// 1 s, then 2 s); an abort or any other error goes to the caller at once,
// and a reply of any status ends the attempts.

export const FETCH_ATTEMPTS = 3
const FIRST_DELAY_MS = 1000

export type Sleep = (ms: number) => Promise<void>

export const sleep: Sleep = (ms) => new Promise((resolve) => setTimeout(resolve, ms))

export function isNetworkError(error: unknown): boolean {
  if (!(error instanceof Error) || error.name === 'AbortError') return false
  const message = error.message
  return (
    message === 'Load failed' ||
    message === 'Failed to fetch' ||
    message.includes('NetworkError') ||
    message.includes('ECONNREFUSED')
  )
}

export async function fetchWithRetry(
  url: string,
  init: RequestInit,
  fetcher: typeof fetch = fetch,
  wait: Sleep = sleep,
): Promise<Response> {
  for (let attempt = 0; ; attempt += 1) {
    try {
      return await fetcher(url, init)
    } catch (error) {
      if (!isNetworkError(error) || attempt >= FETCH_ATTEMPTS - 1) throw error
      const delay = FIRST_DELAY_MS * 2 ** attempt
      console.warn(`[useAgent] Request failed, retrying in ${delay} ms:`, url, error)
      await wait(delay)
    }
  }
}
