import { invokeNative } from './bridge'

// Dialog facility: the system's file choosers and message boxes. Wire shapes:
//   plugin:dialog|save    {title?, defaultPath?, filters?}            → path | null
//   plugin:dialog|open    {title?, defaultPath?, filters?, directory?,
//                          multiple?}                                → path | path[] | null
//   plugin:dialog|confirm {title?, message, kind?, okLabel?,
//                          cancelLabel?}                             → boolean
// A cancelled chooser answers null.

export interface DialogFilter {
  name: string
  extensions: string[]
}

export interface OpenDialogOptions {
  title?: string
  directory?: boolean
  multiple?: boolean
  filters?: DialogFilter[]
  defaultPath?: string
}

export function openFileDialog(options: OpenDialogOptions): Promise<string | string[] | null> {
  return invokeNative<string | string[] | null>('plugin:dialog|open', options)
}

// One file, or null when cancelled.
export async function openOneFileDialog(options: Omit<OpenDialogOptions, 'directory' | 'multiple'>): Promise<string | null> {
  const chosen = await openFileDialog({ ...options, directory: false, multiple: false })
  if (Array.isArray(chosen)) return chosen[0] ?? null
  return chosen
}

export function saveDialog(options: { title?: string; defaultPath?: string; filters?: DialogFilter[] }): Promise<string | null> {
  return invokeNative<string | null>('plugin:dialog|save', options)
}

export function confirmDialog(message: string, options: { title?: string; okLabel?: string; cancelLabel?: string } = {}): Promise<boolean> {
  return invokeNative<boolean>('plugin:dialog|confirm', { message, kind: 'info', ...options })
}
