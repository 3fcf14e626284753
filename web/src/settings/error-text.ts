// The text a page shows for a failure: the error's own message, else the
// page's fallback.
export function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback
}
