import { clsx, type ClassValue } from 'clsx'
import { twMerge } from 'tailwind-merge'

// Joins conditional class lists; a later utility class replaces an earlier
// one of the same kind ("px-2" then "px-4" gives "px-4").
export function mergeClassNames(...inputs: ClassValue[]): string {
  return twMerge(clsx(inputs))
}
