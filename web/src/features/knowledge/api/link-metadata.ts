import { localServerFetch, readReply } from '../../../services/local-server'

export interface LinkMetadataReply {
  success?: boolean
  title?: string
  description?: string
  error?: string
}

// The page's title and description as the local server read them; an
// unreadable reply is an empty one.
export async function fetchLinkMetadata(url: string): Promise<{ status: number; reply: LinkMetadataReply }> {
  const response = await localServerFetch('/files/fetch-metadata', { json: { url } })
  return { status: response.status, reply: (await readReply<LinkMetadataReply>(response)) ?? {} }
}
