// Files on disk may have changed (an agent's tool wrote or edited some):
// whatever shows a file's details reads them again.
export const FILES_CHANGED_EVENT = 'lumendesk:files-changed'

export function announceFilesChanged(): void {
  if (typeof window !== 'undefined') window.dispatchEvent(new Event(FILES_CHANGED_EVENT))
}

// Calls `reread` on every announcement and whenever the window comes back
// to the front (the user may have changed a file elsewhere); returns the
// unsubscription.
export function onFilesMayHaveChanged(reread: () => void): () => void {
  window.addEventListener(FILES_CHANGED_EVENT, reread)
  window.addEventListener('focus', reread)
  return () => {
    window.removeEventListener(FILES_CHANGED_EVENT, reread)
    window.removeEventListener('focus', reread)
  }
}
