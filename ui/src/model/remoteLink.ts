// The main window's remote link: while the user has it on, the window is the
// "host" of its instance at a coordinator, publishes the dashboard's state
// whenever it changes, posts it once per connection, sends a heartbeat, and
// turns the coordinator's button-click commands into the window event the
// dashboard handles. Everything runs on the window's UI thread, driven by
// socket callbacks and timers; only the current socket's callbacks count.
import { createStore, type StoreApi } from 'zustand/vanilla';
import { COMMAND } from '../bridge/commands';
import type { FrameClock, Handle } from './clock';
import type { DocumentStore } from './documentStore';
import type { ProjectLifecycle } from './lifecycle';
import {
  buildStateMessage,
  BUILT_IN,
  cryptoBytes,
  FALLBACK_HOST_NAME,
  httpBaseOf,
  isSecret,
  newInstanceId,
  newSecret,
  phoneAddress,
  readSettings,
  REMOTE_KEYS,
  SOCKET_PATH,
  STATE_PATH,
  storedOrNew,
  type KeyStore,
  type RemoteSettings,
  type StateMessage,
} from './remoteState';
import type { ShowEngine } from './showEngine';
import { ms } from './units';

/** Dispatched on the main window for each press a phone makes, with the detail { buttonId }. */
export const REMOTE_BUTTON_CLICK = 'orbelune:remote_button_click';

export const RECONNECT_MS = ms(2000);
export const HEARTBEAT_MS = ms(5000);

export const REMOTE_CONSOLE = {
  received: 'Received remote button click via WS:',
  parseFailed: 'Failed to parse WS message',
  postFailed: 'Remote state post failed:',
  startFailed: 'Failed to start the built-in remote coordinator:',
  stopFailed: 'Failed to stop the built-in remote coordinator:',
} as const;

export type RemoteStatus = 'offline' | 'connecting' | 'online' | 'error';

/** The addresses the link uses: its websocket base, the state endpoint's base, and the bases a phone can reach the page at. */
export interface RemoteEndpoints {
  wsBase: string;
  httpBase: string;
  pageBases: string[];
}

export interface RemoteLinkState {
  enabled: boolean;
  status: RemoteStatus;
  instanceId: string;
  hostName: string;
  settings: RemoteSettings;
  pairingSecret: string;
  /** Where the link connects, once known for this switch-on. */
  endpoints: RemoteEndpoints | null;
  /** Paired phones, as the coordinator last told; null when it has not. */
  clients: number | null;
  /** Why the last attempt failed (shown in the settings panel), or null. */
  problem: string | null;
}

/** The part of a WebSocket the link uses. */
export interface SocketLike {
  readonly readyState: number;
  onopen: ((ev: unknown) => void) | null;
  onmessage: ((ev: { data: unknown }) => void) | null;
  onerror: ((ev: unknown) => void) | null;
  onclose: ((ev: { code?: number; reason?: string }) => void) | null;
  send(data: string): void;
  close(): void;
}

const OPEN = 1;

export interface RemoteLinkHost {
  store: KeyStore;
  timers: Pick<FrameClock, 'setTimer' | 'clearTimer'>;
  openSocket(url: string): SocketLike;
  /** A web request that nobody waits for; its answer is not looked at. */
  post(url: string, body: string, headers: Record<string, string>): Promise<unknown>;
  /** The core's facilities (the built-in coordinator). */
  invoke<T>(cmd: string, args?: Record<string, unknown>): Promise<T>;
  hostName(): Promise<string>;
  dispatchClick(buttonId: string): void;
  log: Pick<Console, 'log' | 'error'>;
  now?: () => number;
  random?: () => number;
  randomBytes?: (n: number) => Uint8Array;
}

export interface RemoteLinkInputs {
  documents: DocumentStore;
  lifecycle: Pick<ProjectLifecycle, 'state'>;
  showEngine: Pick<ShowEngine, 'activeRuns' | 'subscribe'>;
}

export const REMOTE_PROBLEMS = {
  refused: 'The coordinator refused this computer: another one holds this instance id, or the host secret does not match.',
  unreachable: 'The coordinator cannot be reached.',
  badAnswer: 'The built-in coordinator gave no usable address.',
} as const;

const HOST_REFUSED = 4403;

/** The addresses the built-in coordinator answers with, checked. */
function readStarted(answer: unknown): RemoteEndpoints | null {
  if (answer === null || typeof answer !== 'object') return null;
  const a = answer as Record<string, unknown>;
  const wsOk = typeof a.wsBase === 'string' && /^wss?:\/\/[^\s]+$/.test(a.wsBase);
  const httpOk = typeof a.httpBase === 'string' && /^https?:\/\/[^\s]+$/.test(a.httpBase);
  if (!wsOk || !httpOk) return null;
  const pages = Array.isArray(a.pageBases) ? a.pageBases.filter((p): p is string => typeof p === 'string' && /^https?:\/\/[^\s]+$/.test(p)).slice(0, 16) : [];
  return { wsBase: a.wsBase as string, httpBase: a.httpBase as string, pageBases: pages.length > 0 ? pages : [a.httpBase as string] };
}

export class RemoteLink {
  readonly state: StoreApi<RemoteLinkState>;
  private socket: SocketLike | null = null;
  private reconnectTimer: Handle | null = null;
  private heartbeatTimer: Handle | null = null;
  /** Counts switch-ons and settings changes: an answer of the built-in coordinator for an earlier one is stale. */
  private attempt = 0;
  private builtInRunning = false;
  private readonly hostSecret: string;
  private readonly unsubscribe: (() => void)[] = [];
  private readonly now: () => number;

  constructor(
    private readonly inputs: RemoteLinkInputs,
    private readonly host: RemoteLinkHost,
  ) {
    this.now = host.now ?? Date.now;
    const bytes = host.randomBytes ?? cryptoBytes;
    const instanceId = storedOrNew(host.store, REMOTE_KEYS.instanceId, () => newInstanceId(host.random));
    this.hostSecret = storedOrNew(host.store, REMOTE_KEYS.hostSecret, () => newSecret(bytes), isSecret);
    const pairingSecret = storedOrNew(host.store, REMOTE_KEYS.pairingSecret, () => newSecret(bytes), isSecret);
    this.state = createStore<RemoteLinkState>(() => ({
      enabled: false,
      status: 'offline',
      instanceId,
      hostName: FALLBACK_HOST_NAME,
      settings: readSettings(host.store),
      pairingSecret,
      endpoints: null,
      clients: null,
      problem: null,
    }));
    host.hostName().then(
      (name) => {
        if (typeof name === 'string' && name.length > 0) this.state.setState({ hostName: name });
      },
      () => {},
    );
    // Each input of the state message: a change while online sends it at once.
    this.unsubscribe.push(
      inputs.documents.subscribe((now, before) => {
        if (now.doc.widgets !== before.doc.widgets || now.doc.config !== before.doc.config) this.inputsChanged();
      }),
      inputs.lifecycle.state.subscribe((now, before) => {
        if (now.currentFile !== before.currentFile) this.inputsChanged();
      }),
      inputs.showEngine.subscribe(() => this.inputsChanged()),
      this.state.subscribe((now, before) => {
        if (now.hostName !== before.hostName || now.instanceId !== before.instanceId) this.inputsChanged();
        if (now.status !== before.status) this.statusChanged(now.status);
      }),
    );
  }

  get snapshot(): RemoteLinkState {
    return this.state.getState();
  }

  /** The state message as it would be sent now. */
  stateMessage(): StateMessage {
    const s = this.state.getState();
    return buildStateMessage({
      doc: this.inputs.documents.getState().doc,
      currentFile: this.inputs.lifecycle.state.getState().currentFile,
      activeScenes: new Set(this.inputs.showEngine.activeRuns.map((r) => r.sceneId)),
      hostName: s.hostName,
      now: this.now(),
    });
  }

  /** The addresses a phone can open, one per page base (empty until connected once). */
  phoneAddresses(): string[] {
    const s = this.state.getState();
    if (!s.endpoints) return [];
    return s.endpoints.pageBases.map((base) => phoneAddress(base, s.instanceId, s.pairingSecret));
  }

  setEnabled(enabled: boolean): void {
    if (enabled === this.state.getState().enabled) return;
    if (enabled) {
      this.state.setState({ enabled: true });
      this.connect();
    } else {
      this.state.setState({ enabled: false });
      this.disconnect();
      this.state.setState({ status: 'offline', endpoints: null, clients: null, problem: null });
      this.stopBuiltIn();
    }
  }

  toggle(): void {
    this.setEnabled(!this.state.getState().enabled);
  }

  /** Stores checked settings; a link that is on starts over with them. */
  async saveSettings(settings: RemoteSettings): Promise<void> {
    this.state.setState({ settings });
    const written = Promise.all([
      this.host.store.set(REMOTE_KEYS.coordinator, settings.coordinator),
      this.host.store.set(REMOTE_KEYS.stateEndpoint, settings.stateEndpoint),
    ]);
    if (this.state.getState().enabled) {
      this.disconnect();
      if (!this.usesBuiltIn()) this.stopBuiltIn();
      this.state.setState({ endpoints: null, clients: null, problem: null });
      this.connect();
    }
    await written;
  }

  /** A new pairing secret: phones paired with the old one are disconnected by the coordinator. */
  renewPairing(): Promise<void> {
    const pairingSecret = newSecret(this.host.randomBytes ?? cryptoBytes);
    this.state.setState({ pairingSecret });
    if (this.isOpen()) this.sendJson({ type: 'pairing_update', pairingSecret });
    return this.host.store.set(REMOTE_KEYS.pairingSecret, pairingSecret);
  }

  /** Window end: the socket closes and nothing is scheduled any more. */
  dispose(): void {
    for (const off of this.unsubscribe) off();
    this.unsubscribe.length = 0;
    this.disconnect();
    this.stopBuiltIn();
  }

  // ---- connecting ----------------------------------------------------------

  private usesBuiltIn(): boolean {
    const { settings } = this.state.getState();
    return settings.coordinator === BUILT_IN || settings.stateEndpoint === BUILT_IN;
  }

  private connect(): void {
    this.reconnectTimer = null;
    const s = this.state.getState();
    if (!s.enabled || !s.instanceId) return;
    this.state.setState({ status: 'connecting' });
    const attempt = ++this.attempt;
    if (!this.usesBuiltIn()) {
      this.open(this.outsideEndpoints(null));
      return;
    }
    this.builtInRunning = true;
    this.host.invoke<unknown>(COMMAND.remoteCoordinatorStart, {}).then(
      (answer) => {
        if (attempt !== this.attempt || !this.state.getState().enabled) {
          // Switched off while it started: the stop may have gone ahead of the start, so it goes again.
          if (!this.builtInRunning) this.host.invoke<null>(COMMAND.remoteCoordinatorStop, {}).catch(() => {});
          return;
        }
        const started = readStarted(answer);
        if (!started) return this.failed(REMOTE_PROBLEMS.badAnswer);
        this.open(this.outsideEndpoints(started));
      },
      (err: unknown) => {
        this.host.log.error(REMOTE_CONSOLE.startFailed, err);
        if (attempt === this.attempt && this.state.getState().enabled) this.failed(String(err));
      },
    );
  }

  /** The settings' addresses, with the built-in coordinator's where a setting says "built-in". */
  private outsideEndpoints(started: RemoteEndpoints | null): RemoteEndpoints {
    const { settings } = this.state.getState();
    const wsBase = settings.coordinator === BUILT_IN && started ? started.wsBase : settings.coordinator;
    const httpBase = settings.stateEndpoint === BUILT_IN && started ? started.httpBase : settings.stateEndpoint;
    // The page comes from the coordinator the phone's socket goes to.
    const pageBases = settings.coordinator === BUILT_IN && started ? started.pageBases : [httpBaseOf(wsBase)];
    return { wsBase, httpBase, pageBases };
  }

  private failed(problem: string): void {
    this.state.setState({ status: 'error', problem });
    this.scheduleReconnect();
  }

  private open(endpoints: RemoteEndpoints): void {
    const { instanceId } = this.state.getState();
    this.state.setState({ endpoints });
    const url = `${endpoints.wsBase}${SOCKET_PATH}?instanceId=${encodeURIComponent(instanceId)}&role=host`;
    let sock: SocketLike;
    try {
      sock = this.host.openSocket(url);
    } catch (err) {
      return this.failed(String(err));
    }
    this.socket = sock;
    sock.onopen = () => {
      if (this.socket !== sock) return;
      const s = this.state.getState();
      // The coordinator hears who we are before anything else.
      this.sendJson({ type: 'host_hello', hostSecret: this.hostSecret, pairingSecret: s.pairingSecret });
      this.state.setState({ status: 'online', problem: null });
      const message = this.stateMessage();
      this.sendJson(message);
      this.postState(endpoints.httpBase, message);
      // The status change publishes the state again and starts the heartbeat.
      this.inputsChanged();
    };
    sock.onmessage = (ev) => {
      if (this.socket !== sock) return;
      this.received(ev.data);
    };
    sock.onerror = () => {
      if (this.socket !== sock) return;
      this.state.setState({ status: 'error', problem: REMOTE_PROBLEMS.unreachable });
      sock.close();
    };
    sock.onclose = (ev) => {
      if (this.socket !== sock) return;
      this.socket = null;
      this.state.setState({ clients: null });
      if (this.state.getState().enabled) {
        this.state.setState({ status: 'error', problem: ev?.code === HOST_REFUSED ? REMOTE_PROBLEMS.refused : this.state.getState().problem ?? REMOTE_PROBLEMS.unreachable });
        this.scheduleReconnect();
      } else {
        this.state.setState({ status: 'offline' });
      }
    };
  }

  private scheduleReconnect(): void {
    this.cancelReconnect();
    this.reconnectTimer = this.host.timers.setTimer(() => this.connect(), RECONNECT_MS);
  }

  private cancelReconnect(): void {
    if (this.reconnectTimer !== null) this.host.timers.clearTimer(this.reconnectTimer);
    this.reconnectTimer = null;
  }

  /** The current socket is let go and closed; its callbacks no longer count. A pending reconnect is cancelled. */
  private disconnect(): void {
    this.attempt++;
    const sock = this.socket;
    this.socket = null;
    if (sock) sock.close();
    this.cancelReconnect();
    this.stopHeartbeat();
  }

  private stopBuiltIn(): void {
    if (!this.builtInRunning) return;
    this.builtInRunning = false;
    this.host.invoke<null>(COMMAND.remoteCoordinatorStop, {}).catch((err: unknown) => this.host.log.error(REMOTE_CONSOLE.stopFailed, err));
  }

  private postState(httpBase: string, message: StateMessage): void {
    const body = JSON.stringify({ instanceId: this.state.getState().instanceId, state: message.state });
    const headers = { 'Content-Type': 'application/json', Authorization: `Bearer ${this.hostSecret}` };
    try {
      this.host.post(`${httpBase}${STATE_PATH}`, body, headers).catch(() => {});
    } catch {
      // A post that cannot even start is ignored like one that fails.
    }
  }

  // ---- while connected -----------------------------------------------------

  private isOpen(): boolean {
    return this.socket !== null && this.socket.readyState === OPEN;
  }

  private sendJson(value: unknown): void {
    if (this.isOpen()) this.socket!.send(JSON.stringify(value));
  }

  private received(data: unknown): void {
    let msg: unknown;
    try {
      msg = JSON.parse(typeof data === 'string' ? data : String(data));
    } catch (err) {
      this.host.log.error(REMOTE_CONSOLE.parseFailed, err);
      return;
    }
    if (msg === null || typeof msg !== 'object') return;
    const m = msg as { type?: unknown; command?: { type?: unknown; buttonId?: unknown } | null; count?: unknown };
    if (m.type === 'command' && m.command && typeof m.command === 'object' && m.command.type === 'button_click') {
      const buttonId = m.command.buttonId;
      if (typeof buttonId !== 'string') return;
      this.host.log.log(REMOTE_CONSOLE.received, buttonId);
      this.host.dispatchClick(buttonId);
    } else if (m.type === 'clients' && typeof m.count === 'number' && Number.isSafeInteger(m.count) && m.count >= 0) {
      this.state.setState({ clients: m.count });
    }
  }

  private statusChanged(status: RemoteStatus): void {
    if (status !== 'online') this.stopHeartbeat();
  }

  /** While online, each change of the state's inputs sends it at once and starts the heartbeat's count again. */
  private inputsChanged(): void {
    if (this.state.getState().status !== 'online' || !this.isOpen()) return;
    this.sendJson(this.stateMessage());
    this.startHeartbeat();
  }

  private startHeartbeat(): void {
    this.stopHeartbeat();
    const beat = () => {
      this.heartbeatTimer = this.host.timers.setTimer(beat, HEARTBEAT_MS);
      if (this.isOpen()) this.sendJson({ type: 'heartbeat' });
    };
    this.heartbeatTimer = this.host.timers.setTimer(beat, HEARTBEAT_MS);
  }

  private stopHeartbeat(): void {
    if (this.heartbeatTimer !== null) this.host.timers.clearTimer(this.heartbeatTimer);
    this.heartbeatTimer = null;
  }
}

/** The browser's own pieces for a link in a real window. */
export function browserRemoteHost(base: Omit<RemoteLinkHost, 'openSocket' | 'post' | 'dispatchClick' | 'log' | 'timers'>): RemoteLinkHost {
  return {
    ...base,
    timers: {
      setTimer: (callback, delay) => setTimeout(callback, delay) as unknown as Handle,
      clearTimer: (handle) => clearTimeout(handle),
    },
    openSocket: (url) => new WebSocket(url) as unknown as SocketLike,
    post: (url, body, headers) => fetch(url, { method: 'POST', body, headers, mode: 'cors' }),
    dispatchClick: (buttonId) => void window.dispatchEvent(new CustomEvent(REMOTE_BUTTON_CLICK, { detail: { buttonId } })),
    log: console,
  };
}

let current: RemoteLink | null = null;

declare global {
  interface Window {
    /** The main window's remote link, for scripts and end-to-end tests. */
    __orbeluneRemote?: RemoteLink;
  }
}

/** Builds the main window's link once; later calls give the same one. */
export function startRemoteLink(inputs: RemoteLinkInputs, host: RemoteLinkHost): RemoteLink {
  if (!current) {
    current = new RemoteLink(inputs, host);
    if (typeof window !== 'undefined') window.__orbeluneRemote = current;
  }
  return current;
}

/** The main window's link (views call this after the window has started); null in other windows. */
export function remoteLink(): RemoteLink | null {
  return current;
}
