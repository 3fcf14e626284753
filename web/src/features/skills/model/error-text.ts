import { getSkillsMessages } from './skills-messages'

function nonBlank(value: unknown): value is string {
  return typeof value === 'string' && value.trim() !== ''
}

// The text of a failure for the page's red box: an Error's message, a
// command's plain error text, or the `message` of an object; else the fallback.
export function errorText(error: unknown, fallback: string): string {
  if (error instanceof Error) return nonBlank(error.message) ? error.message : fallback
  if (nonBlank(error)) return error
  if (error && typeof error === 'object' && nonBlank((error as { message?: unknown }).message)) {
    return (error as { message: string }).message
  }
  return fallback
}

// The native answer for a package without a usable SKILL.md.
const NO_SKILL_ROOT = 'Unable to locate a valid skill root'

// Like errorText, also reading an object's `error`, and turning the native
// "no skill root" answer into the localised text about a broken package.
export function describeSkillError(error: unknown, fallback: string): string {
  let text: string | null = null
  if (error instanceof Error) text = nonBlank(error.message) ? error.message : null
  else if (nonBlank(error)) text = error
  else if (error && typeof error === 'object') {
    const record = error as { message?: unknown; error?: unknown }
    if (nonBlank(record.message)) text = record.message
    else if (nonBlank(record.error)) text = record.error
  }
  if (text === null) return fallback
  if (text.includes(NO_SKILL_ROOT)) return getSkillsMessages().invalidPackageStructure
  return text
}

// An Error's message or the fallback: the switch, the consistency check and
// the repair show no plain command text, which reaches only the console.
export function errorObjectText(error: unknown, fallback: string): string {
  return error instanceof Error && nonBlank(error.message) ? error.message : fallback
}
