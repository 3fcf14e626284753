import { readFileSync } from 'node:fs'

// The program's version has one source, the VERSION of the top-level CMake
// project. The native build hands it to the web build in LUMENDESK_VERSION;
// a web build or test run of its own reads the same project() line.
export function programVersion(): string {
  const handed = process.env.LUMENDESK_VERSION
  if (handed) return handed
  const project = readFileSync(new URL('../../CMakeLists.txt', import.meta.url), 'utf8')
  const version = /^project\(\s*lumendesk\s+VERSION\s+(\d+\.\d+\.\d+)[\s)]/m.exec(project)?.[1]
  if (!version) throw new Error('The top-level CMakeLists.txt names no project version')
  return version
}

// The constant the interface reads the version from.
export function programVersionDefine(): Record<string, string> {
  return { __LUMENDESK_VERSION__: JSON.stringify(programVersion()) }
}
