import { useSyncExternalStore } from 'react';

/**
 * The recorder's heartbeat: rung at every accepted event. The few parts that
 * show live figures (the counters, the read-outs, the grid and the curve)
 * listen to it, so an event at 44 Hz touches only them, never the whole
 * dialog. They hear it once per display frame however many events came in
 * it: a burst (ticks the core delivers late, all at once) is drawn once.
 */
export class TakeFeed {
  private version = 0;
  private scheduled = false;
  private readonly listeners = new Set<() => void>();

  readonly subscribe = (listener: () => void): (() => void) => {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  };

  readonly current = (): number => this.version;

  ring(): void {
    this.version++;
    if (this.scheduled) return;
    this.scheduled = true;
    const tell = () => {
      this.scheduled = false;
      for (const l of this.listeners) l();
    };
    if (typeof requestAnimationFrame === 'function') requestAnimationFrame(tell);
    else setTimeout(tell, 16);
  }
}

/** A text that follows the feed: the component re-renders only when the text changes. */
export function useFeedText(feed: TakeFeed, read: () => string): string {
  return useSyncExternalStore(feed.subscribe, read);
}
