import { invokeNative } from './bridge'

// The system's file-open dialog. Wire shape:
//   plugin:dialog|open {title, directory, multiple, filters, defaultPath}
//     → a path, a list of paths (multiple) or null when cancelled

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
