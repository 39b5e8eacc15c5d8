import type { EventHandler, Unlisten } from './types';

// Listeners by event name. A throwing listener is logged and does not keep the
// event from the others.
export class EventHub {
  private readonly handlers = new Map<string, Set<EventHandler>>();

  listen<T>(event: string, handler: EventHandler<T>): Unlisten {
    let set = this.handlers.get(event);
    if (!set) {
      set = new Set();
      this.handlers.set(event, set);
    }
    // Wrap so that subscribing the same function twice gives two independent subscriptions.
    const entry: EventHandler = (payload) => handler(payload as T);
    set.add(entry);
    return () => {
      set.delete(entry);
      if (set.size === 0 && this.handlers.get(event) === set) this.handlers.delete(event);
    };
  }

  dispatch(event: string, payload: unknown): void {
    const set = this.handlers.get(event);
    if (!set) return;
    for (const handler of [...set]) {
      try {
        handler(payload);
      } catch (err) {
        console.error(`Listener for "${event}" failed:`, err);
      }
    }
  }
}
