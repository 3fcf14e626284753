import { callLocalServer, localServerFetch } from './local-server'

// Requests of the settings pages to the local API server.

export function clearServerLogs(): Promise<void> {
  return callLocalServer('/debug/logs/clear', { method: 'POST' }, 'Failed to clear logs').then(() => undefined)
}

export async function fetchDiagnosticsBundle(): Promise<Blob> {
  const response = await localServerFetch('/debug/logs/export')
  if (!response.ok) throw new Error('Failed to export diagnostic bundle')
  return response.blob()
}
