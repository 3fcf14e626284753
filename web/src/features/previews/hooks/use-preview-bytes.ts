import { useEffect, useState } from 'react'
import { revokePictureUrl } from '../model/picture-urls'
import { errorText, readPreviewBytes, type FetchKind } from '../model/read-file'

export type LoadState<V> =
  | { status: 'loading' }
  | { status: 'error'; error: string }
  | { status: 'tooLarge'; size: number }
  | { status: 'ready'; value: V }

// Loads a preview's bytes and turns them into what the viewer draws. A later
// artifact supersedes an earlier load; `release` frees what a load made
// (object URLs) when it is replaced or the viewer goes away.
export function usePreviewLoad<V>(
  path: string | undefined,
  kind: FetchKind,
  tag: string,
  missingPathError: string,
  build: (bytes: Uint8Array) => Promise<V> | V,
  release?: (value: V) => void,
): LoadState<V> {
  const [loaded, setLoaded] = useState<{ path: string; state: LoadState<V> } | null>(null)
  useEffect(() => {
    if (!path) return
    let current = true
    let made: V | undefined
    const setState = (state: LoadState<V>) => setLoaded({ path, state })
    console.info(`${tag} Loading`, path)
    ;(async () => {
      try {
        const outcome = await readPreviewBytes(path, kind)
        if (!current) return
        if (outcome.kind === 'tooLarge') {
          setState({ status: 'tooLarge', size: outcome.size })
          return
        }
        const value = await build(outcome.bytes)
        if (!current) {
          release?.(value)
          return
        }
        made = value
        console.info(`${tag} Loaded`, path)
        setState({ status: 'ready', value })
      } catch (error) {
        console.error(`${tag} Failed to load ${kind}:`, error)
        const urls = (error as { mediaUrls?: string[] } | null)?.mediaUrls
        urls?.forEach(revokePictureUrl)
        if (current) setState({ status: 'error', error: errorText(error) })
      }
    })()
    return () => {
      current = false
      if (made !== undefined) release?.(made)
    }
    // build and release are the viewer's fixed functions
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [path, kind, tag])
  if (!path) return { status: 'error', error: missingPathError }
  if (!loaded || loaded.path !== path) return { status: 'loading' }
  return loaded.state
}
