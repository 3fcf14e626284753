import { useCallback, useEffect, useRef, useState } from 'react'

export const SCROLLED_UP_DISTANCE = 100
export const RESUME_DISTANCE = 50
export const SCROLL_BUTTON_DISTANCE = 200
// The band at the foot of the message area over which the scroll button floats.
export const SCROLL_BUTTON_BAND = 60

// Whether a control the user must reach (a question form's option or button)
// lies under the band where the scroll button would float over it.
export function controlUnderButton(box: Pick<DOMRect, 'bottom'>, controls: readonly Pick<DOMRect, 'top' | 'bottom'>[]): boolean {
  const bandTop = box.bottom - SCROLL_BUTTON_BAND
  return controls.some((rect) => rect.bottom > bandTop && rect.top < box.bottom)
}

// Follows a running conversation to its end until the user scrolls up.
// `layoutKey` changes when something below the messages appears or goes
// (a question form), so the button is judged again.
export function useAutoScroll(isRunning: boolean, isLoading: boolean, messageCount: number, layoutKey: string = '') {
  const messagesEndRef = useRef<HTMLDivElement>(null)
  const messagesContainerRef = useRef<HTMLDivElement>(null)
  const scrolledUp = useRef(false)
  const lastTop = useRef(0)
  const running = useRef(isRunning)
  const frame = useRef(0)
  const [showScrollButton, setShowScrollButton] = useState(false)

  const evaluate = useCallback(() => {
    const box = messagesContainerRef.current
    if (!box) return
    const distance = box.scrollHeight - box.scrollTop - box.clientHeight
    if (running.current && box.scrollTop < lastTop.current && distance > SCROLLED_UP_DISTANCE) scrolledUp.current = true
    if (distance < RESUME_DISTANCE) scrolledUp.current = false
    lastTop.current = box.scrollTop
    const controls = [...box.querySelectorAll('[data-testid="question-form"] button')].map((element) => element.getBoundingClientRect())
    setShowScrollButton(distance > SCROLL_BUTTON_DISTANCE && !controlUnderButton(box.getBoundingClientRect(), controls))
  }, [])

  // The box is read at most once a frame, however many scroll events and
  // changes of the list come in it: each reading costs a layout.
  const schedule = useCallback(() => {
    if (frame.current) return
    frame.current = requestAnimationFrame(() => {
      frame.current = 0
      evaluate()
    })
  }, [evaluate])

  useEffect(
    () => () => {
      if (frame.current) cancelAnimationFrame(frame.current)
      frame.current = 0
    },
    [],
  )

  useEffect(() => {
    const box = messagesContainerRef.current
    if (!box) return
    box.addEventListener('scroll', schedule, { passive: true })
    schedule()
    return () => box.removeEventListener('scroll', schedule)
  }, [schedule, isLoading])

  useEffect(() => {
    const wasRunning = running.current
    running.current = isRunning
    if (wasRunning && !isRunning) scrolledUp.current = false
  }, [isRunning])

  useEffect(() => {
    if (isRunning && !scrolledUp.current) messagesEndRef.current?.scrollIntoView({ behavior: 'smooth', block: 'end' })
  }, [messageCount, isRunning])

  useEffect(() => {
    if (isLoading || messageCount === 0) return
    schedule()
  }, [isLoading, messageCount, layoutKey, schedule])

  // Far from the end the jump is immediate: the rows between are not drawn
  // and a smooth scroll over them would stop at every row measured.
  const scrollToBottom = useCallback(() => {
    scrolledUp.current = false
    const box = messagesContainerRef.current
    const far = box ? box.scrollHeight - box.scrollTop - box.clientHeight > 2 * box.clientHeight : false
    if (box && far) box.scrollTop = box.scrollHeight
    else messagesEndRef.current?.scrollIntoView({ behavior: 'smooth', block: 'end' })
  }, [])

  return { messagesEndRef, messagesContainerRef, showScrollButton, scrollToBottom }
}
