// Background work in short slices. `work(deadline)` does what it can before
// `deadline` (a performance.now() time) and returns true while work
// remains; between two slices the page gets its turn (a task boundary, so a
// due frame is drawn), however much work is left. The returned function
// stops the slices; work that returns false stops them too.
export const SLICE_MS = 8

export function runInSlices(work: (deadline: number) => boolean, sliceMs = SLICE_MS, now: () => number = () => performance.now()): () => void {
  let timer: ReturnType<typeof setTimeout> | null = null
  let stopped = false
  const slice = () => {
    timer = null
    if (stopped) return
    if (work(now() + sliceMs) && !stopped) timer = setTimeout(slice, 0)
  }
  timer = setTimeout(slice, 0)
  return () => {
    stopped = true
    if (timer !== null) clearTimeout(timer)
    timer = null
  }
}
