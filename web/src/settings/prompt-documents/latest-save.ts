// Runs saves of one target one after another; a save still waiting when a
// newer one arrives is dropped, so the target ends with the newest value
// however the saves overlap. Each caller learns whether its own value was
// written (dropped: null).
export function createLatestSaver<Value, Result>(write: (value: Value) => Promise<Result>) {
  let queue: Promise<unknown> = Promise.resolve()
  let newest = 0
  return (value: Value): Promise<{ result: Result } | null> => {
    newest += 1
    const ticket = newest
    const run = queue.then(async () => (ticket === newest ? { result: await write(value) } : null))
    queue = run.catch(() => undefined)
    return run
  }
}
