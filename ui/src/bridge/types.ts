// The one interface through which the UI reaches its host.

export type Args = Record<string, unknown>;
export type EventHandler<T = unknown> = (payload: T) => void;
export type Unlisten = () => void;

export interface Bridge {
  /** Runs a core command or a shell request; rejects with the error text (a string). */
  invoke<T = unknown>(cmd: string, args?: Args): Promise<T>;
  /** Subscribes to an event by name; the returned function unsubscribes. */
  listen<T = unknown>(event: string, handler: EventHandler<T>): Unlisten;
  /** Delivers an event raised inside this page (browser-mode window notifications) to its listeners. */
  emitLocal(event: string, payload: unknown): void;
}
