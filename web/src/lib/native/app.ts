import { invokeNative } from './bridge'

// The application facility and the shell's own commands about the program.
// Wire shapes:
//   plugin:app|version  {} → dotted version text
//   plugin:app|name     {} → application name
//   get_desktop_arch    {} → the machine's architecture name ("x86_64", "aarch64")
//   quit_application    {} → null; the program exits with code 0

export function getAppVersion(): Promise<string> {
  return invokeNative<string>('plugin:app|version')
}

export function getAppName(): Promise<string> {
  return invokeNative<string>('plugin:app|name')
}

export function getDesktopArch(): Promise<string> {
  return invokeNative<string>('get_desktop_arch')
}

export async function quitApplication(): Promise<void> {
  await invokeNative('quit_application')
}
