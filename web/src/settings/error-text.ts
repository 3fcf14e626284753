// The text a page shows for a failure: the error's own message, else the
// page's fallback.
export function messageOf(error: unknown, fallback: string): string {
  return error instanceof Error && error.message ? error.message : fallback
}

export interface FileErrorTexts {
  dataFileRefused: string
  dataFileWriteFailed: string
  dataFileReadFailed: string
}

// The file system's refusals and failures ("forbidden path: {path}",
// "Failed to write {path}: {reason}") as sentences of the page's language;
// any other failure as messageOf has it.
export function fileErrorText(error: unknown, fallback: string, texts: FileErrorTexts): string {
  const message = messageOf(error, fallback)
  const refused = /^forbidden path: (.+)$/s.exec(message)
  if (refused) return texts.dataFileRefused.replace('{path}', refused[1])
  const failed = /^Failed to (write|read) (\/.*?): (.+)$/s.exec(message)
  if (failed) return (failed[1] === 'write' ? texts.dataFileWriteFailed : texts.dataFileReadFailed).replace('{path}', failed[2]).replace('{reason}', failed[3])
  return message
}
