// The bridge the page runs on, chosen once: the desktop shell's script message
// handler when it is there, else the browser-mode WebSocket.
import { createDesktopBridge, type ScriptMessageHandler } from './desktop';
import { bridgeUrl, createSocketBridge } from './socket';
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

export function isDesktop(): boolean {
  return typeof window !== 'undefined' && !!window.webkit?.messageHandlers?.orbelune;
}

export function getBridge(): Bridge {
  if (!current) {
    const handler = window.webkit?.messageHandlers?.orbelune;
    current = handler ? createDesktopBridge(handler, window) : createSocketBridge({ url: bridgeUrl(window.location.href) });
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
