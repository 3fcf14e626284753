import { useEffect, useState } from 'react'
import { isDesktopShell } from '../../../lib/native/bridge'
import { exists, readTextFile } from '../../../lib/native/fs'
import { getDataRoot, getPathSeparator } from '../../../services/paths'

// The native side's record of the Python requirements that failed to install
// in its last run, by skill folder name, with pip's error output.
export const REQUIREMENT_FAILURES_FILE = 'skill-requirements.json'

export function parseRequirementFailures(text: string): Record<string, string> {
  try {
    const parsed = JSON.parse(text) as { failures?: unknown }
    const failures = parsed && typeof parsed === 'object' ? parsed.failures : null
    if (!failures || typeof failures !== 'object' || Array.isArray(failures)) return {}
    return Object.fromEntries(Object.entries(failures).filter((entry): entry is [string, string] => typeof entry[1] === 'string'))
  } catch {
    return {}
  }
}

// The folder a skill is installed in: the last part of its install path.
export function skillFolderName(installPath: string, code: string): string {
  const parts = installPath.split(/[/\\]/).filter(Boolean)
  return parts.at(-1) ?? code
}

export async function readRequirementFailures(): Promise<Record<string, string>> {
  if (!isDesktopShell()) return {}
  const [root, sep] = await Promise.all([getDataRoot(), getPathSeparator()])
  const file = root + sep + REQUIREMENT_FAILURES_FILE
  if (!(await exists(file))) return {}
  return parseRequirementFailures(await readTextFile(file))
}

// Read again whenever `reloadKey` changes (the page passes its skill list).
export function useRequirementFailures(reloadKey: unknown): Record<string, string> {
  const [failures, setFailures] = useState<Record<string, string>>({})
  useEffect(() => {
    let live = true
    readRequirementFailures()
      .then((found) => live && setFailures(found))
      .catch((error: unknown) => console.warn('[InstalledSkillsSettings] Failed to read requirement failures:', error))
    return () => {
      live = false
    }
  }, [reloadKey])
  return failures
}
