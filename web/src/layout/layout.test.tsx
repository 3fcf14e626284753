import { act, render, screen } from '@testing-library/react'
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest'
import { installFakeBridge, resetPage } from '../test/native'
import { SidebarProvider, useSidebar } from './SidebarProvider'
import { resetAlwaysOnTopForTesting, useAlwaysOnTop } from './useAlwaysOnTop'

function PinSwitch({ label }: { label: string }) {
  const { isAlwaysOnTop, toggleAlwaysOnTop } = useAlwaysOnTop()
  return <button onClick={() => void toggleAlwaysOnTop()}>{`${label}:${isAlwaysOnTop ? 'on' : 'off'}`}</button>
}

function Sidebars() {
  const { leftOpen, rightOpen, toggleLeft } = useSidebar()
  return <button onClick={toggleLeft}>{`left:${leftOpen} right:${rightOpen}`}</button>
}

beforeEach(() => {
  resetAlwaysOnTopForTesting()
})

afterEach(resetPage)

describe('always on top', () => {
  it('turns every switch on together and asks the window to stay on top', async () => {
    const fake = await installFakeBridge()
    render(
      <>
        <PinSwitch label="sidebar" />
        <PinSwitch label="header" />
      </>,
    )
    await act(async () => screen.getByText('sidebar:off').click())
    expect(screen.getByText('header:on')).toBeInTheDocument()
    expect(fake.calls.at(-1)).toEqual({ command: 'set_always_on_top', args: { alwaysOnTop: true } })
    expect(fake.shell.alwaysOnTop).toBe(true)
  })

  it('puts every switch back when the command fails', async () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    const fake = await installFakeBridge()
    fake.override('set_always_on_top', () => {
      throw 'Failed to set always on top: no window'
    })
    render(
      <>
        <PinSwitch label="sidebar" />
        <PinSwitch label="header" />
      </>,
    )
    await act(async () => screen.getByText('sidebar:off').click())
    expect(screen.getByText('header:off')).toBeInTheDocument()
    expect(console.error).toHaveBeenCalledWith('[AlwaysOnTop] Failed to set always on top:', expect.anything())
  })

  it('only changes the flag in a plain browser', async () => {
    render(<PinSwitch label="pin" />)
    await act(async () => screen.getByText('pin:off').click())
    expect(screen.getByText('pin:on')).toBeInTheDocument()
  })
})

describe('sidebars', () => {
  it('open on every page and toggle back and forth', () => {
    const view = render(
      <SidebarProvider>
        <Sidebars />
      </SidebarProvider>,
    )
    act(() => screen.getByText('left:true right:true').click())
    act(() => screen.getByText('left:false right:true').click())
    expect(screen.getByText('left:true right:true')).toBeInTheDocument()
    act(() => screen.getByText('left:true right:true').click())
    view.unmount()
    render(
      <SidebarProvider>
        <Sidebars />
      </SidebarProvider>,
    )
    expect(screen.getByText('left:true right:true')).toBeInTheDocument()
  })

  it('fail outside their provider with a text naming both', () => {
    vi.spyOn(console, 'error').mockImplementation(() => undefined)
    expect(() => render(<Sidebars />)).toThrow('useSidebar must be used within a SidebarProvider')
  })
})
