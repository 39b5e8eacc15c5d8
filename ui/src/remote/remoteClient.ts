// The phone's side of remote play: it connects to the coordinator the page
// came from as a client of one instance, proves the pairing, keeps the latest
// dashboard state the show computer published, and sends presses. It
// reconnects every 2 s after a lost connection, and stops trying once the
// coordinator says the pairing is wrong or was renewed (trying again could
// only lock this phone out).
import { createStore, type StoreApi } from 'zustand/vanilla';
import type { SocketLike } from '../model/remoteLink';

export const PAGE_RECONNECT_MS = 2000;

/** The coordinator's close codes the page acts on. */
export const CLOSE = { unpaired: 4401, forbidden: 4403, unknownInstance: 4404 } as const;

export type PageStatus =
  /** The first connection is being made. */
  | 'connecting'
  | 'online'
  /** The coordinator is there, the show computer is not. */
  | 'hostOffline'
  /** The connection broke; a new one follows. */
  | 'lost'
  /** The pairing secret is wrong or was renewed: only a new address helps. */
  | 'unpaired'
  /** The address lacks the instance id or the secret. */
  | 'badAddress';

export interface PageButton {
  id: string;
  label: string;
  color: string;
  x: number;
  y: number;
  width?: number;
  height?: number;
  isActive: boolean;
  /** The button starts a scene: drawn with the play mark, as in the main window. */
  linked: boolean;
}

export interface PageDashboard {
  projectName: string;
  hostName: string;
  size: string;
  buttons: PageButton[];
}

export interface PageState {
  status: PageStatus;
  dashboard: PageDashboard | null;
}

/** The part of a WebSocket the page uses (the same as the main window's link). */
export type PageSocket = SocketLike;

export interface PageHost {
  openSocket(url: string): PageSocket;
  setTimer(callback: () => void, delay: number): number;
  clearTimer(handle: number): void;
}

export interface Pairing {
  instanceId: string;
  secret: string;
}

// What a state may hold; more is cut off, odd values are left out or replaced.
const MAX_BUTTONS = 500;
const MAX_TEXT = 200;
const MAX_ID = 200;

/** The instance id and pairing secret from the address's fragment ("#i=..&p=.."), or null. */
export function readPairing(hash: string): Pairing | null {
  const params = new URLSearchParams(hash.replace(/^#/, ''));
  const instanceId = params.get('i') ?? '';
  const secret = params.get('p') ?? '';
  if (!/^[A-Za-z0-9_-]{1,64}$/.test(instanceId) || !/^[A-Za-z0-9_-]{16,128}$/.test(secret)) return null;
  return { instanceId, secret };
}

/** The coordinator's websocket for a page at `pageUrl` (its "/remote/" beside "/ws", behind a proxy's prefix too). */
export function socketUrl(pageUrl: string, instanceId: string): string {
  const url = new URL('../ws', pageUrl);
  url.protocol = url.protocol === 'https:' ? 'wss:' : 'ws:';
  url.hash = '';
  url.search = `?instanceId=${encodeURIComponent(instanceId)}&role=client`;
  return url.toString();
}

const text = (v: unknown, max: number, fallback: string) => (typeof v === 'string' ? v.slice(0, max) : fallback);
const num = (v: unknown) => (typeof v === 'number' && Number.isFinite(v) ? v : undefined);

/** A published state as the page draws it; null when it is not one. */
export function readDashboard(state: unknown): PageDashboard | null {
  if (state === null || typeof state !== 'object') return null;
  const s = state as Record<string, unknown>;
  if (!Array.isArray(s.buttons)) return null;
  const buttons: PageButton[] = [];
  for (const b of s.buttons.slice(0, MAX_BUTTONS)) {
    if (b === null || typeof b !== 'object') continue;
    const r = b as Record<string, unknown>;
    if (typeof r.id !== 'string' || r.id.length === 0 || r.id.length > MAX_ID) continue;
    const button: PageButton = {
      id: r.id,
      label: text(r.label, MAX_TEXT, 'Button'),
      color: text(r.color, 32, 'zinc'),
      x: num(r.x) ?? 0,
      y: num(r.y) ?? 0,
      isActive: r.isActive === true,
      linked: r.linked === true,
    };
    const width = num(r.width);
    const height = num(r.height);
    if (width !== undefined) button.width = width;
    if (height !== undefined) button.height = height;
    buttons.push(button);
  }
  const field = (o: unknown, key: string) => (o !== null && typeof o === 'object' ? (o as Record<string, unknown>)[key] : undefined);
  return {
    projectName: text(field(s.project, 'name'), MAX_TEXT, ''),
    hostName: text(field(s.deviceInfo, 'os'), MAX_TEXT, ''),
    size: text(field(s.dashboard, 'size'), 8, '16:9'),
    buttons,
  };
}

const OPEN = 1;

export class RemoteClient {
  readonly state: StoreApi<PageState>;
  private socket: PageSocket | null = null;
  private timer: number | null = null;
  private stopped = false;

  constructor(
    private readonly pairing: Pairing | null,
    private readonly url: string,
    private readonly host: PageHost,
  ) {
    this.state = createStore<PageState>(() => ({ status: pairing ? 'connecting' : 'badAddress', dashboard: null }));
  }

  start(): void {
    if (this.pairing) this.connect();
  }

  /** A press of a button; sent only while the show computer is there to hear it. */
  press(buttonId: string): boolean {
    if (this.state.getState().status !== 'online' || !this.socket || this.socket.readyState !== OPEN) return false;
    this.socket.send(JSON.stringify({ type: 'button_click', buttonId }));
    return true;
  }

  /** The page is shown again (a phone woke up): a broken connection is made again at once. */
  wake(): void {
    if (this.state.getState().status !== 'lost' || this.stopped) return;
    this.cancelTimer();
    this.connect();
  }

  dispose(): void {
    this.stopped = true;
    this.cancelTimer();
    const s = this.socket;
    this.socket = null;
    s?.close();
  }

  private connect(): void {
    this.timer = null;
    if (this.stopped || !this.pairing) return;
    let sock: PageSocket;
    try {
      sock = this.host.openSocket(this.url);
    } catch {
      return this.lost();
    }
    this.socket = sock;
    const secret = this.pairing.secret;
    sock.onopen = () => {
      if (this.socket === sock) sock.send(JSON.stringify({ type: 'client_hello', pairingSecret: secret }));
    };
    sock.onmessage = (ev) => {
      if (this.socket === sock) this.received(ev.data);
    };
    sock.onerror = () => {
      if (this.socket === sock) sock.close();
    };
    sock.onclose = (ev) => {
      if (this.socket !== sock) return;
      this.socket = null;
      const code = ev?.code;
      if (code === CLOSE.unpaired || code === CLOSE.forbidden) {
        this.stopped = true;
        this.state.setState({ status: 'unpaired' });
        return;
      }
      if (code === CLOSE.unknownInstance) this.state.setState({ status: 'hostOffline' });
      else this.state.setState({ status: 'lost' });
      this.timer = this.host.setTimer(() => this.connect(), PAGE_RECONNECT_MS);
    };
  }

  private lost(): void {
    this.state.setState({ status: 'lost' });
    this.timer = this.host.setTimer(() => this.connect(), PAGE_RECONNECT_MS);
  }

  private cancelTimer(): void {
    if (this.timer !== null) this.host.clearTimer(this.timer);
    this.timer = null;
  }

  private received(data: unknown): void {
    if (typeof data !== 'string') return;
    let msg: unknown;
    try {
      msg = JSON.parse(data);
    } catch {
      return;
    }
    if (msg === null || typeof msg !== 'object') return;
    const m = msg as { type?: unknown; online?: unknown; state?: unknown };
    if (m.type === 'host_status' && typeof m.online === 'boolean') {
      this.state.setState({ status: m.online ? 'online' : 'hostOffline' });
    } else if (m.type === 'state_update') {
      const dashboard = readDashboard(m.state);
      if (dashboard) this.state.setState({ dashboard });
    }
  }
}
