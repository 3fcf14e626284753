// A document whose first part is there and whose rest a worker is still
// reading: the view subscribes to it (useSyncExternalStore) and is told of
// every change; dispose() stops the reading and forgets the listeners.
export class LiveDocument<State> {
  protected current: State
  private listeners = new Set<() => void>()
  private readonly stop: () => void

  constructor(state: State, stop: () => void) {
    this.current = state
    this.stop = stop
  }

  state(): State {
    return this.current
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener)
    return () => this.listeners.delete(listener)
  }

  dispose(): void {
    this.stop()
    this.listeners.clear()
  }

  protected publish(state: State): void {
    this.current = state
    for (const listener of this.listeners) listener()
  }
}
