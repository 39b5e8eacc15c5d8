// The bridge the page runs on, chosen once: the desktop shell's script message
// handler when it is there, else the browser-mode WebSocket.
import { createDesktopBridge, type ScriptMessageHandler } from './desktop';
import { bridgeUrl, createSocketBridge, type SocketBridge } from './socket';
import type { Args, Bridge, EventHandler, Unlisten } from './types';

export type { Args, Bridge, EventHandler, Unlisten } from './types';

declare global {
  interface Window {
    webkit?: { messageHandlers?: { orbelune?: ScriptMessageHandler } };
    __orbeluneEvent?: (name: string, payload: unknown) => void;
    /** For scripts, tests and benchmarks; `emitLocal` hands an event to this page's listeners only. */
    __orbeluneBridge?: Pick<Bridge, 'invoke' | 'listen' | 'emitLocal'>;
  }
}

let current: Bridge | null = null;

/**
 * Whether this page can reach the core: 'connecting' until the first
 * connection opens, 'open', and 'lost' from the moment an open connection
 * closed until it opens again. The desktop bridge is in-process and always open.
 */
export type ConnectionState = 'connecting' | 'open' | 'lost';
let connection: ConnectionState = 'connecting';
const connectionListeners = new Set<() => void>();

export function connectionState(): ConnectionState {
  return connection;
}

export function subscribeConnection(listener: () => void): () => void {
  connectionListeners.add(listener);
  return () => connectionListeners.delete(listener);
}

function setConnection(state: ConnectionState): void {
  if (state === connection) return;
  connection = state;
  for (const listener of [...connectionListeners]) listener();
}

function socketBridge(url: string): SocketBridge {
  const bridge = createSocketBridge({ url });
  bridge.onConnectionChange((open) => setConnection(open ? 'open' : 'lost'));
  return bridge;
}

export function isDesktop(): boolean {
  return typeof window !== 'undefined' && !!window.webkit?.messageHandlers?.orbelune;
}

export function getBridge(): Bridge {
  if (!current) {
    const handler = window.webkit?.messageHandlers?.orbelune;
    if (handler) setConnection('open');
    current = handler ? createDesktopBridge(handler, window) : socketBridge(bridgeUrl(window.location.href));
    window.__orbeluneBridge = { invoke, listen, emitLocal };
  }
  return current;
}

/** Replaces the bridge (tests, or a host that sets one up itself). */
export function setBridge(bridge: Bridge | null): void {
  current = bridge;
}

export function invoke<T = unknown>(cmd: string, args?: Args): Promise<T> {
  return getBridge().invoke<T>(cmd, args);
}

export function listen<T = unknown>(event: string, handler: EventHandler<T>): Unlisten {
  return getBridge().listen<T>(event, handler);
}

export function emitLocal(event: string, payload: unknown): void {
  getBridge().emitLocal(event, payload);
}
