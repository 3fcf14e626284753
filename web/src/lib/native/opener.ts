import { invokeNative } from './bridge'

// Link opener facility: hands an address (http, https, mailto, tel) to the
// system's default program. Wire shape:
//   plugin:opener|open_url {url} → null
export async function openUrl(url: string): Promise<void> {
  await invokeNative('plugin:opener|open_url', { url })
}
