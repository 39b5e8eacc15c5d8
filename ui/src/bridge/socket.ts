// Browser mode: one WebSocket to the core's /bridge. Requests carry an id that
// the answer repeats; events arrive unasked. When the socket drops, requests
// already sent are rejected (their answers are lost with the socket) and the
// bridge reconnects with a growing pause; requests made meanwhile wait in a
// bounded queue and go out once the socket is open.
import { errorText, settle } from './answer';
import { EventHub } from './events';
import type { Args, Bridge } from './types';

/** The part of the DOM WebSocket that the bridge uses. */
export interface SocketLike {
  readonly readyState: number;
  send(data: string): void;
  close(code?: number, reason?: string): void;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onclose: ((ev: unknown) => void) | null;
  onerror: ((ev: unknown) => void) | null;
}

export interface SocketBridgeOptions {
  url: string;
  createSocket?: (url: string) => SocketLike;
  /** First pause before reconnecting; doubles per failed attempt up to maxBackoffMs. */
  minBackoffMs?: number;
  maxBackoffMs?: number;
  /** Requests waiting for a connection; further ones are refused at once. */
  maxQueued?: number;
}

export interface SocketBridge extends Bridge {
  readonly connected: boolean;
  /** Called with true when the socket opens and false when an open socket closes. */
  onConnectionChange(listener: (connected: boolean) => void): () => void;
  /** Closes the socket for good; everything still waiting is rejected. */
  dispose(): void;
}

export const lostText = (cmd: string) => `The connection to the core closed before "${cmd}" was answered.`;
export const QUEUE_FULL = 'Not connected to the core: too many requests are waiting for the connection.';
export const BRIDGE_CLOSED = 'The bridge to the core has been closed.';

interface Request {
  id: number;
  cmd: string;
  frame: string;
  resolve: (value: unknown) => void;
  reject: (reason: string) => void;
}

const OPEN = 1;

export function createSocketBridge(options: SocketBridgeOptions): SocketBridge {
  const createSocket = options.createSocket ?? ((url: string) => new WebSocket(url) as unknown as SocketLike);
  const minBackoff = options.minBackoffMs ?? 250;
  const maxBackoff = options.maxBackoffMs ?? 5000;
  const maxQueued = options.maxQueued ?? 1000;

  const hub = new EventHub();
  const pending = new Map<number, Request>();
  const queue: Request[] = [];
  let socket: SocketLike | null = null;
  let open = false;
  let disposed = false;
  let backoff = minBackoff;
  let retryTimer: ReturnType<typeof setTimeout> | null = null;
  let nextId = 1;
  const connectionListeners = new Set<(connected: boolean) => void>();
  const tellConnection = (connected: boolean) => {
    for (const listener of [...connectionListeners]) {
      try {
        listener(connected);
      } catch (err) {
        console.error('Bridge: a connection listener failed:', errorText(err));
      }
    }
  };

  function connect(): void {
    retryTimer = null;
    if (disposed) return;
    let ws: SocketLike;
    try {
      ws = createSocket(options.url);
    } catch (err) {
      console.error('Cannot open the bridge socket:', errorText(err));
      scheduleReconnect();
      return;
    }
    socket = ws;
    ws.onopen = () => {
      if (socket !== ws) return;
      open = true;
      backoff = minBackoff;
      tellConnection(true);
      for (const req of queue.splice(0)) transmit(req);
    };
    ws.onmessage = (ev) => {
      if (socket === ws) receive(ev.data);
    };
    ws.onerror = () => {
      // A close event always follows; that is where the bridge reacts.
    };
    ws.onclose = () => {
      if (socket !== ws) return;
      dropSocket();
      scheduleReconnect();
    };
  }

  function dropSocket(): void {
    const wasOpen = open;
    socket = null;
    open = false;
    if (wasOpen) tellConnection(false);
    const lost = [...pending.values()];
    pending.clear();
    for (const req of lost) req.reject(lostText(req.cmd));
  }

  function scheduleReconnect(): void {
    if (disposed || retryTimer !== null) return;
    const pause = backoff;
    backoff = Math.min(backoff * 2, maxBackoff);
    retryTimer = setTimeout(connect, pause);
  }

  function transmit(req: Request): void {
    pending.set(req.id, req);
    try {
      socket!.send(req.frame);
    } catch (err) {
      pending.delete(req.id);
      req.reject(errorText(err));
    }
  }

  function receive(data: unknown): void {
    if (typeof data !== 'string') return;
    let msg: unknown;
    try {
      msg = JSON.parse(data);
    } catch {
      console.warn('Bridge: ignored a frame that is not JSON.');
      return;
    }
    if (msg === null || typeof msg !== 'object') return;
    const frame = msg as Record<string, unknown>;
    if (typeof frame.event === 'string') {
      hub.dispatch(frame.event, frame.payload === undefined ? null : frame.payload);
      return;
    }
    const req = typeof frame.id === 'number' ? pending.get(frame.id) : undefined;
    if (!req) {
      // The core answers {"id": null, "err": ...} to a frame it could not read at all.
      if ('err' in frame) console.error('Bridge:', errorText(frame.err));
      return;
    }
    pending.delete(req.id);
    settle(frame, req.resolve, req.reject);
  }

  connect();

  return {
    get connected() {
      return open;
    },
    invoke<T>(cmd: string, args: Args = {}): Promise<T> {
      return new Promise<T>((resolve, reject) => {
        if (disposed) {
          reject(BRIDGE_CLOSED);
          return;
        }
        const id = nextId++;
        let frame: string;
        try {
          frame = JSON.stringify({ id, cmd, args });
        } catch (err) {
          reject(`Cannot send "${cmd}": ${errorText(err)}`);
          return;
        }
        const req: Request = { id, cmd, frame, resolve: resolve as (v: unknown) => void, reject };
        if (open && socket && socket.readyState === OPEN) {
          transmit(req);
        } else if (queue.length >= maxQueued) {
          reject(QUEUE_FULL);
        } else {
          queue.push(req);
        }
      });
    },
    onConnectionChange(listener) {
      connectionListeners.add(listener);
      return () => connectionListeners.delete(listener);
    },
    listen: (event, handler) => hub.listen(event, handler),
    emitLocal: (event, payload) => hub.dispatch(event, payload),
    dispose() {
      if (disposed) return;
      disposed = true;
      if (retryTimer !== null) clearTimeout(retryTimer);
      retryTimer = null;
      const ws = socket;
      dropSocket();
      for (const req of queue.splice(0)) req.reject(BRIDGE_CLOSED);
      ws?.close();
    },
  };
}

/** ws://HOST/bridge?token=TOKEN for the page at `href`; without a token the server's cookie must do. */
export function bridgeUrl(href: string): string {
  const page = new URL(href);
  const url = new URL('/bridge', page);
  url.protocol = page.protocol === 'https:' ? 'wss:' : 'ws:';
  const token = page.searchParams.get('token');
  if (token) url.searchParams.set('token', token);
  return url.toString();
}
