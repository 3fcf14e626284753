import { createContext, useCallback, useContext, useMemo, useState, type ReactNode } from 'react'

export interface SidebarValue {
  leftOpen: boolean
  rightOpen: boolean
  toggleLeft: () => void
  toggleRight: () => void
  setLeftOpen: (open: boolean) => void
  setRightOpen: (open: boolean) => void
}

const SidebarContext = createContext<SidebarValue | null>(null)

// Every routed page wraps its content in a provider of its own, so both
// sidebars are open again after each change of page.
export function SidebarProvider({ children }: { children: ReactNode }) {
  const [leftOpen, setLeftOpen] = useState(true)
  const [rightOpen, setRightOpen] = useState(true)
  const toggleLeft = useCallback(() => setLeftOpen((open) => !open), [])
  const toggleRight = useCallback(() => setRightOpen((open) => !open), [])
  const value = useMemo(
    () => ({ leftOpen, rightOpen, toggleLeft, toggleRight, setLeftOpen, setRightOpen }),
    [leftOpen, rightOpen, toggleLeft, toggleRight],
  )
  return <SidebarContext.Provider value={value}>{children}</SidebarContext.Provider>
}

export function useSidebar(): SidebarValue {
  const value = useContext(SidebarContext)
  if (!value) throw new Error('useSidebar must be used within a SidebarProvider')
  return value
}
