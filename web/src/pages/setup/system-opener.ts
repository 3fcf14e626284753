import { invokeNative } from '../../lib/native/bridge'

// The desktop layer's link opener, asked to open a local path. The grants
// admit no path opening, so inside the shell this is refused.
export async function openPathWithSystem(path: string): Promise<void> {
  await invokeNative('plugin:opener|open_path', { path })
}
