import { useCallback, useEffect, useRef, useState } from 'react'

export const SCROLLED_UP_DISTANCE = 100
export const RESUME_DISTANCE = 50
export const SCROLL_BUTTON_DISTANCE = 200

// Follows a running conversation to its end until the user scrolls up.
export function useAutoScroll(isRunning: boolean, isLoading: boolean, messageCount: number) {
  const messagesEndRef = useRef<HTMLDivElement>(null)
  const messagesContainerRef = useRef<HTMLDivElement>(null)
  const scrolledUp = useRef(false)
  const lastTop = useRef(0)
  const running = useRef(isRunning)
  const [showScrollButton, setShowScrollButton] = useState(false)

  const evaluate = useCallback(() => {
    const box = messagesContainerRef.current
    if (!box) return
    const distance = box.scrollHeight - box.scrollTop - box.clientHeight
    if (running.current && box.scrollTop < lastTop.current && distance > SCROLLED_UP_DISTANCE) scrolledUp.current = true
    if (distance < RESUME_DISTANCE) scrolledUp.current = false
    lastTop.current = box.scrollTop
    setShowScrollButton(distance > SCROLL_BUTTON_DISTANCE)
  }, [])

  useEffect(() => {
    const box = messagesContainerRef.current
    if (!box) return
    box.addEventListener('scroll', evaluate, { passive: true })
    evaluate()
    return () => box.removeEventListener('scroll', evaluate)
  }, [evaluate, isLoading])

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
    const frame = requestAnimationFrame(evaluate)
    return () => cancelAnimationFrame(frame)
  }, [isLoading, messageCount, evaluate])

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
