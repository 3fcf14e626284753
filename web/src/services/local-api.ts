import { AGENT_SERVER_URL } from './app-constants'

// Requests of the settings pages to the local API server.

interface Reply {
  success?: boolean
  error?: string
}

async function replyOf(response: Response): Promise<Reply> {
  try {
    const decoded: unknown = await response.json()
    return decoded && typeof decoded === 'object' ? (decoded as Reply) : {}
  } catch {
    return {}
  }
}

async function postJson(path: string, body: unknown, fallback: string): Promise<void> {
  const response = await fetch(`${AGENT_SERVER_URL}${path}`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: body === undefined ? undefined : JSON.stringify(body),
  })
  const reply = await replyOf(response)
  if (reply.success !== true) throw new Error(reply.error || fallback)
}

export function clearServerLogs(): Promise<void> {
  return postJson('/debug/logs/clear', undefined, 'Failed to clear logs')
}

export async function fetchDiagnosticsBundle(): Promise<Blob> {
  const response = await fetch(`${AGENT_SERVER_URL}/debug/logs/export`)
  if (!response.ok) throw new Error('Failed to export diagnostic bundle')
  return response.blob()
}
