import { AGENT_SERVER_URL } from '../../../services/app-constants'

export interface LinkMetadataReply {
  success?: boolean
  title?: string
  description?: string
  error?: string
}

// The page's title and description as the local server read them; an
// unreadable reply is an empty one.
export async function fetchLinkMetadata(url: string): Promise<{ status: number; reply: LinkMetadataReply }> {
  const response = await fetch(`${AGENT_SERVER_URL}/files/fetch-metadata`, {
    method: 'POST',
    headers: { 'Content-Type': 'application/json' },
    body: JSON.stringify({ url }),
  })
  const reply = (await response.json().catch(() => ({}))) as LinkMetadataReply
  return { status: response.status, reply }
}
