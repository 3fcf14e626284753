const DIGITS = '0123456789abcdefghijklmnopqrstuvwxyz'

// Exactly `length` base-36 characters (Math.random().toString(36) may give
// fewer).
export function randomBase36(length: number): string {
  let text = ''
  for (let index = 0; index < length; index += 1) text += DIGITS[Math.floor(Math.random() * 36)]
  return text
}
