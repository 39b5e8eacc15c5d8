import { useSyncExternalStore } from 'react';

/**
 * The recorder's heartbeat: rung once per accepted event. The few parts that
 * show live figures (the counters, the read-outs, the grid and the curve)
 * listen to it, so an event at 44 Hz touches only them, never the whole dialog.
 */
export class TakeFeed {
  private version = 0;
  private readonly listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly current = (): number => this.version;

  ring(): void {
    this.version++;
    for (const l of this.listeners) l();
  }
}

/** A text that follows the feed: the component re-renders only when the text changes. */
export function useFeedText(feed: TakeFeed, read: () => string): string {
  return useSyncExternalStore(feed.subscribe, read);
}
