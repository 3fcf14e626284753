// Phone numbers in log records keep their first three and last four digits.
export function maskMobile(mobile: string): string {
  const text = mobile.trim()
  if (text.length < 7) return '*'.repeat(text.length)
  return text.slice(0, 3) + '*'.repeat(text.length - 7) + text.slice(-4)
}
