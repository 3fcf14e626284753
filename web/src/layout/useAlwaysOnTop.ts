import { useCallback, useSyncExternalStore } from 'react'
import { invokeNative, isDesktopShell } from '../lib/native/bridge'

// The "pin window" switch: one flag for the whole page (false at every load),
// shown by every mounted switch, and the shell command that keeps the window
// above others.

// Shell command: set_always_on_top {alwaysOnTop: boolean} → null; fails with
// "Failed to set always on top: <reason>".
function setAlwaysOnTopCommand(alwaysOnTop: boolean): Promise<null> {
  return invokeNative<null>('set_always_on_top', { alwaysOnTop })
}

let pinned = false
const listeners = new Set<() => void>()

function setPinned(value: boolean): void {
  pinned = value
  for (const listener of [...listeners]) listener()
}

function subscribe(listener: () => void): () => void {
  listeners.add(listener)
  return () => listeners.delete(listener)
}

const snapshot = () => pinned

export interface AlwaysOnTopValue {
  isAlwaysOnTop: boolean
  toggleAlwaysOnTop: () => Promise<void>
}

export function useAlwaysOnTop(): AlwaysOnTopValue {
  const isAlwaysOnTop = useSyncExternalStore(subscribe, snapshot, snapshot)
  const toggleAlwaysOnTop = useCallback(async () => {
    const previous = isAlwaysOnTop
    const next = !previous
    // Every switch shows the new state before the window changes.
    setPinned(next)
    if (!isDesktopShell()) return
    try {
      await setAlwaysOnTopCommand(next)
    } catch (error) {
      console.error('[AlwaysOnTop] Failed to set always on top:', error)
      setPinned(previous)
    }
  }, [isAlwaysOnTop])
  return { isAlwaysOnTop, toggleAlwaysOnTop }
}

export function resetAlwaysOnTopForTesting(): void {
  pinned = false
  listeners.clear()
}
