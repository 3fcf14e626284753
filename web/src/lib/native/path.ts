import { invokeNative } from './bridge'

// Path facility. Wire shapes:
//   plugin:path|resolve_directory {directory: BaseDirectory} → string
//   plugin:path|join              {paths: string[]}          → string
//   plugin:path|normalize|dirname|basename|extname {path}    → string
//   plugin:path|is_absolute       {path}                     → boolean

export type BaseDirectory = 'home' | 'temp' | 'download' | 'desktop' | 'document' | 'config' | 'data' | 'resource'

export function resolveDirectory(directory: BaseDirectory): Promise<string> {
  return invokeNative<string>('plugin:path|resolve_directory', { directory })
}

export function homeDir(): Promise<string> {
  return resolveDirectory('home')
}

export function join(...paths: string[]): Promise<string> {
  return invokeNative<string>('plugin:path|join', { paths })
}

export function normalize(path: string): Promise<string> {
  return invokeNative<string>('plugin:path|normalize', { path })
}

export function dirname(path: string): Promise<string> {
  return invokeNative<string>('plugin:path|dirname', { path })
}

export function basename(path: string): Promise<string> {
  return invokeNative<string>('plugin:path|basename', { path })
}

export function extname(path: string): Promise<string> {
  return invokeNative<string>('plugin:path|extname', { path })
}

export function isAbsolute(path: string): Promise<boolean> {
  return invokeNative<boolean>('plugin:path|is_absolute', { path })
}

// The system's separator, as the facility joins two parts.
export async function separator(): Promise<string> {
  const joined = await join('a', 'b')
  return joined.length === 3 ? joined[1] : '/'
}
