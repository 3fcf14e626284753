// The default prompt documents have one source, shared with the native
// program, which seeds the same files into the data folder.
import agentsMarkdown from '../../../resources/client-defaults/AGENTS.md?raw'
import soulMarkdown from '../../../resources/client-defaults/SOUL.md?raw'

export const API_PORT = 2620

// Base address of every request to the local API server; paths are appended
// directly ("/debug/settings").
export const AGENT_SERVER_URL = `http://localhost:${API_PORT}`

// The remote account service, which the interface reaches only through the
// local API server's proxy; the address appears in log records only.
export const ACCOUNT_SERVICE_BASE_URL = 'https://account.lumendesk.example'

export const DEFAULT_SOUL_MARKDOWN: string = soulMarkdown
export const DEFAULT_AGENTS_MARKDOWN: string = agentsMarkdown
