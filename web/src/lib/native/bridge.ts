// The one module that talks to the desktop host. The host injects
// `window.__LUMENDESK_IPC__` into the application's own top frame; every
// facility client (sql, fs, path, secrets, http) and every shell command goes
// through `invokeNative` below, so the rest of the interface never touches the
// global and a plain browser only ever sees `isDesktopShell() === false`.

export interface NativeBridge {
  // Resolves with the command's JSON result; rejects with the host's plain
  // error text (a string) when the command fails or is refused.
  invoke(command: string, args?: object): Promise<unknown>
}

declare global {
  interface Window {
    __LUMENDESK_IPC__?: NativeBridge
  }
}

// The URL scheme under which the host serves the embedded pages.
export const DESKTOP_URL_SCHEME = 'lumendesk:'

export class NativeCommandError extends Error {
  override name = 'NativeCommandError'
  readonly command: string

  constructor(command: string, message: string) {
    super(message)
    this.command = command
  }
}

function bridge(): NativeBridge | undefined {
  if (typeof window === 'undefined') return undefined
  const candidate = window.__LUMENDESK_IPC__
  return candidate && typeof candidate.invoke === 'function' ? candidate : undefined
}

// True when the interface runs inside the desktop shell (its bridge has been
// injected into the page); false in a plain browser.
export function isDesktopShell(): boolean {
  return bridge() !== undefined
}

// True when the page itself is served by the desktop host.
export function isServedByDesktop(): boolean {
  return typeof location !== 'undefined' && location.protocol === DESKTOP_URL_SCHEME
}

function errorText(reason: unknown): string {
  if (typeof reason === 'string') return reason
  if (reason instanceof Error) return reason.message
  try {
    return JSON.stringify(reason) ?? String(reason)
  } catch {
    return String(reason)
  }
}

// Invokes a facility command ("plugin:sql|select") or a shell command
// ("set_always_on_top"). Every failure, including a missing bridge, arrives
// as a NativeCommandError whose message is the host's text unchanged.
export async function invokeNative<T>(command: string, args?: object): Promise<T> {
  const host = bridge()
  if (!host) throw new NativeCommandError(command, `Desktop bridge is not available for ${command}`)
  try {
    return (await host.invoke(command, args ?? {})) as T
  } catch (reason) {
    throw new NativeCommandError(command, errorText(reason))
  }
}
