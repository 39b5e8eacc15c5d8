// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { createStore } from 'zustand/vanilla';
import { actions } from './actions';
import { createDocumentStore } from './documentStore';
import type { LifecycleState } from './lifecycle';
import type { Widget } from './records';
import {
  HEARTBEAT_MS,
  RECONNECT_MS,
  REMOTE_CONSOLE,
  RemoteLink,
  type RemoteLinkHost,
  type SocketLike,
} from './remoteLink';
import { BUILT_IN, REMOTE_KEYS, type KeyStore } from './remoteState';
import type { Run } from './showEngine';

class FakeSocket implements SocketLike {
  static all: FakeSocket[] = [];
  readyState = 0;
  sent: unknown[] = [];
  closed = false;
  onopen: SocketLike['onopen'] = null;
  onmessage: SocketLike['onmessage'] = null;
  onerror: SocketLike['onerror'] = null;
  onclose: SocketLike['onclose'] = null;
  constructor(readonly url: string) {
    FakeSocket.all.push(this);
  }
  send(data: string) {
    if (this.readyState !== 1) throw new Error('send on a socket that is not open');
    this.sent.push(JSON.parse(data));
  }
  close() {
    this.closed = true;
    this.readyState = 3;
  }
  // What the peer does:
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  drop(code = 1006) {
    this.readyState = 3;
    this.onclose?.({ code });
  }
  fail() {
    this.onerror?.({});
    this.onclose?.({ code: 1006 });
  }
  message(data: unknown) {
    this.onmessage?.({ data: typeof data === 'string' ? data : JSON.stringify(data) });
  }
  types() {
    return this.sent.map((m) => (m as { type: string }).type);
  }
}

class MemoryStore implements KeyStore {
  data = new Map<string, string>();
  get(key: string) {
    return this.data.get(key) ?? null;
  }
  async set(key: string, value: string) {
    this.data.set(key, value);
  }
}

const OUTSIDE = { coordinator: 'ws://coord.test:9100', stateEndpoint: 'http://coord.test:9100' };

function setup(options: { settings?: Record<string, string>; hostName?: Promise<string>; startAnswer?: () => Promise<unknown> } = {}) {
  FakeSocket.all = [];
  const store = new MemoryStore();
  const settings = options.settings ?? OUTSIDE;
  store.data.set(REMOTE_KEYS.coordinator, settings.coordinator);
  store.data.set(REMOTE_KEYS.stateEndpoint, settings.stateEndpoint);
  const documents = createDocumentStore();
  const lifecycle = { state: createStore<LifecycleState>(() => ({ currentFile: null, recentFiles: [], isDirty: false })) };
  let runs: Run[] = [];
  const listeners = new Set<() => void>();
  const showEngine = {
    get activeRuns() {
      return runs;
    },
    subscribe(l: () => void) {
      listeners.add(l);
      return () => listeners.delete(l);
    },
  };
  const setRuns = (sceneIds: string[]) => {
    runs = sceneIds.map((sceneId, i) => ({ runId: `r${i}`, sceneId }) as unknown as Run);
    for (const l of listeners) l();
  };
  const posts: { url: string; body: unknown; headers: Record<string, string> }[] = [];
  const clicks: string[] = [];
  const invoked: string[] = [];
  const log = { log: vi.fn(), error: vi.fn() };
  let byte = 0;
  const host: RemoteLinkHost = {
    store,
    timers: { setTimer: (cb, delay) => setTimeout(cb, delay) as unknown as number, clearTimer: (h) => clearTimeout(h) },
    openSocket: (url) => new FakeSocket(url),
    post: async (url, body, headers) => {
      posts.push({ url, body: JSON.parse(body), headers });
      throw new Error('nobody listens');
    },
    invoke: async <T,>(cmd: string) => {
      invoked.push(cmd);
      if (cmd === 'shell:remote_coordinator_start') return (options.startAnswer ? options.startAnswer() : Promise.resolve(null)) as Promise<T>;
      return null as T;
    },
    hostName: () => options.hostName ?? Promise.resolve('stage-pc'),
    dispatchClick: (id) => clicks.push(id),
    log,
    now: () => 1_700_000_000_000,
    random: () => 0.123456789,
    randomBytes: (n) => new Uint8Array(n).fill(++byte),
  };
  const link = new RemoteLink({ documents, lifecycle, showEngine }, host);
  const socket = () => FakeSocket.all[FakeSocket.all.length - 1];
  const addWidget = (w: Partial<Widget> & { id: string }) =>
    documents.getState().dispatch(actions.addWidget, { type: 'button', linkedNodeId: null, label: '', color: 'zinc', ...w } as Widget);
  return { link, store, documents, lifecycle, setRuns, posts, clicks, invoked, log, socket, addWidget };
}

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the instance id and the secrets', () => {
  it('are made once, stored, and read back on the next start', async () => {
    const a = setup();
    const id = a.link.snapshot.instanceId;
    expect(id).toBe((0.123456789).toString(36).slice(2, 10));
    expect(a.store.get(REMOTE_KEYS.instanceId)).toBe(id);
    const host = a.store.get(REMOTE_KEYS.hostSecret)!;
    const pairing = a.store.get(REMOTE_KEYS.pairingSecret)!;
    expect(host).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(pairing).toMatch(/^[A-Za-z0-9_-]{43}$/);
    expect(pairing).not.toBe(host);
    a.store.data.set(REMOTE_KEYS.instanceId, 'kept1234');
    const b = new RemoteLink(
      { documents: a.documents, lifecycle: a.lifecycle, showEngine: { activeRuns: [], subscribe: () => () => {} } },
      { ...({} as RemoteLinkHost), store: a.store, hostName: () => Promise.reject(new Error('no')), timers: { setTimer: () => 0, clearTimer: () => {} } } as RemoteLinkHost,
    );
    expect(b.snapshot.instanceId).toBe('kept1234');
    expect(b.snapshot.pairingSecret).toBe(pairing);
    // A host name the OS does not give leaves "Desktop".
    await vi.runAllTimersAsync();
    expect(b.snapshot.hostName).toBe('Desktop');
  });
});

describe('the status machine', () => {
  it('connects as host, says hello first, sends the state twice on open and posts it once with the host secret', async () => {
    const t = setup();
    await vi.runAllTimersAsync();
    t.link.setEnabled(true);
    expect(t.link.snapshot.status).toBe('connecting');
    const s = t.socket();
    expect(s.url).toBe(`ws://coord.test:9100/ws?instanceId=${t.link.snapshot.instanceId}&role=host`);
    s.open();
    expect(t.link.snapshot.status).toBe('online');
    expect(s.types()).toEqual(['host_hello', 'state_update', 'state_update']);
    expect(s.sent[0]).toEqual({ type: 'host_hello', hostSecret: t.store.get(REMOTE_KEYS.hostSecret), pairingSecret: t.store.get(REMOTE_KEYS.pairingSecret) });
    expect(t.posts).toHaveLength(1);
    expect(t.posts[0].url).toBe('http://coord.test:9100/api/remote/vaipa/state');
    expect(t.posts[0].headers).toEqual({ 'Content-Type': 'application/json', Authorization: `Bearer ${t.store.get(REMOTE_KEYS.hostSecret)}` });
    expect(t.posts[0].body).toEqual({ instanceId: t.link.snapshot.instanceId, state: (s.sent[1] as { state: unknown }).state });
    expect(Object.keys(t.posts[0].body as object)).toEqual(['instanceId', 'state']);

    // Changes while online: sent at once, never posted again.
    t.addWidget({ id: 'b1' });
    t.lifecycle.state.setState({ currentFile: '/shows/Gala.orbld' });
    t.setRuns([]);
    expect(s.types().slice(3)).toEqual(['state_update', 'state_update', 'state_update']);
    expect(t.posts).toHaveLength(1);
  });

  it('beats every 5000 ms only while open, counting again from each state sent', async () => {
    const t = setup();
    t.link.setEnabled(true);
    const s = t.socket();
    // Not before open.
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 2);
    expect(s.sent).toEqual([]);
    s.open();
    const beats = () => s.types().filter((x) => x === 'heartbeat').length;
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS - 1);
    expect(beats()).toBe(0);
    await vi.advanceTimersByTimeAsync(1);
    expect(beats()).toBe(1);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 2);
    expect(beats()).toBe(3);
    // A state sent restarts the count.
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS - 100);
    t.addWidget({ id: 'b1' });
    await vi.advanceTimersByTimeAsync(200);
    expect(beats()).toBe(3);
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS);
    expect(beats()).toBe(4);
    // Closed: no more beats.
    s.drop();
    const sent = s.sent.length;
    await vi.advanceTimersByTimeAsync(HEARTBEAT_MS * 3);
    expect(s.sent.length).toBe(sent);
  });

  it('reconnects every 2000 ms while on, without limit; off cancels a pending reconnect', async () => {
    const t = setup();
    t.link.setEnabled(true);
    t.socket().fail();
    expect(t.link.snapshot.status).toBe('error');
    for (let i = 2; i <= 5; i++) {
      await vi.advanceTimersByTimeAsync(RECONNECT_MS - 1);
      expect(FakeSocket.all).toHaveLength(i - 1);
      await vi.advanceTimersByTimeAsync(1);
      expect(FakeSocket.all).toHaveLength(i);
      expect(t.link.snapshot.status).toBe('connecting');
      t.socket().drop();
      expect(t.link.snapshot.status).toBe('error');
    }
    t.link.setEnabled(false);
    expect(t.link.snapshot.status).toBe('offline');
    await vi.advanceTimersByTimeAsync(RECONNECT_MS * 5);
    expect(FakeSocket.all).toHaveLength(5);
    expect(t.link.snapshot.status).toBe('offline');
  });

  it('switching off closes the socket; its late callbacks and those of replaced sockets change nothing', async () => {
    const t = setup();
    t.link.setEnabled(true);
    const first = t.socket();
    first.open();
    t.link.setEnabled(false);
    expect(first.closed).toBe(true);
    expect(t.link.snapshot.status).toBe('offline');
    first.drop();
    first.message({ type: 'command', command: { type: 'button_click', buttonId: 'b1' } });
    expect(t.link.snapshot.status).toBe('offline');
    expect(t.clicks).toEqual([]);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS * 2);
    expect(FakeSocket.all).toHaveLength(1);

    // On again: a new socket is current; the old one opening late sends nothing.
    t.link.setEnabled(true);
    const second = t.socket();
    const sentBefore = first.sent.length;
    first.readyState = 1;
    first.onopen?.({});
    expect(first.sent).toHaveLength(sentBefore);
    expect(t.link.snapshot.status).toBe('connecting');
    second.open();
    expect(t.link.snapshot.status).toBe('online');
  });

  it('an error closes the socket and the close shows "error"', () => {
    const t = setup();
    t.link.setEnabled(true);
    const s = t.socket();
    s.open();
    s.onerror?.({});
    expect(s.closed).toBe(true);
    expect(t.link.snapshot.status).toBe('error');
    s.onclose?.({ code: 4403 });
    expect(t.link.snapshot.status).toBe('error');
    expect(t.link.snapshot.problem).toMatch(/refused/);
  });
});

describe('incoming messages', () => {
  it('turns button clicks into the window event, counts paired phones, and ignores or logs the rest', () => {
    const t = setup();
    t.link.setEnabled(true);
    const s = t.socket();
    s.open();
    s.message({ type: 'command', command: { type: 'button_click', buttonId: 'b1' } });
    expect(t.clicks).toEqual(['b1']);
    expect(t.log.log).toHaveBeenCalledWith(REMOTE_CONSOLE.received, 'b1');
    for (const odd of [
      { type: 'command', command: { type: 'button_click', buttonId: 7 } },
      { type: 'command', command: { type: 'stop' } },
      { type: 'command', command: null },
      { type: 'clients', count: -1 },
      { type: 'clients', count: 1.5 },
      { type: 'whatever' },
      null,
      [1, 2],
      '"text"',
    ])
      s.message(odd);
    expect(t.clicks).toEqual(['b1']);
    expect(t.link.snapshot.clients).toBeNull();
    s.message({ type: 'clients', count: 3 });
    expect(t.link.snapshot.clients).toBe(3);
    s.message('not json {');
    expect(t.log.error).toHaveBeenCalledWith(REMOTE_CONSOLE.parseFailed, expect.any(SyntaxError));
    expect(t.link.snapshot.status).toBe('online');
    s.drop();
    expect(t.link.snapshot.clients).toBeNull();
  });
});

describe('pairing', () => {
  it('renewal stores a new secret, tells the coordinator at once, and goes in the next hello', async () => {
    const t = setup();
    t.link.setEnabled(true);
    const s = t.socket();
    s.open();
    const old = t.link.snapshot.pairingSecret;
    await t.link.renewPairing();
    const renewed = t.link.snapshot.pairingSecret;
    expect(renewed).not.toBe(old);
    expect(t.store.get(REMOTE_KEYS.pairingSecret)).toBe(renewed);
    expect(s.sent).toContainEqual({ type: 'pairing_update', pairingSecret: renewed });
    expect(t.link.phoneAddresses()).toEqual([`http://coord.test:9100/remote/#i=${t.link.snapshot.instanceId}&p=${renewed}`]);
    s.drop();
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    t.socket().open();
    expect(t.socket().sent[0]).toMatchObject({ type: 'host_hello', pairingSecret: renewed });
  });
});

describe('the built-in coordinator', () => {
  const started = { wsBase: 'ws://127.0.0.1:9100', httpBase: 'http://127.0.0.1:9100', pageBases: ['http://192.168.1.5:9100'] };

  it('starts on switch-on, is used for both addresses, and stops on switch-off', async () => {
    const t = setup({ settings: { coordinator: BUILT_IN, stateEndpoint: BUILT_IN }, startAnswer: async () => started });
    t.link.setEnabled(true);
    expect(t.link.snapshot.status).toBe('connecting');
    await vi.advanceTimersByTimeAsync(0);
    expect(t.invoked).toEqual(['shell:remote_coordinator_start']);
    expect(t.socket().url).toMatch(/^ws:\/\/127\.0\.0\.1:9100\/ws\?instanceId=/);
    t.socket().open();
    expect(t.posts[0].url).toBe('http://127.0.0.1:9100/api/remote/vaipa/state');
    expect(t.link.phoneAddresses()[0]).toMatch(/^http:\/\/192\.168\.1\.5:9100\/remote\/#i=/);
    t.link.setEnabled(false);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.invoked).toEqual(['shell:remote_coordinator_start', 'shell:remote_coordinator_stop']);
  });

  it('a start that fails or answers nonsense shows "error" and is tried again every 2000 ms', async () => {
    let answers = [Promise.reject(new Error('port busy')), Promise.resolve({ wsBase: 'http://x' }), Promise.resolve(started)];
    answers[0].catch(() => {});
    const t = setup({ settings: { coordinator: BUILT_IN, stateEndpoint: BUILT_IN }, startAnswer: () => answers.shift()! });
    t.link.setEnabled(true);
    await vi.advanceTimersByTimeAsync(0);
    expect(t.link.snapshot.status).toBe('error');
    expect(FakeSocket.all).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    expect(t.link.snapshot.status).toBe('error');
    expect(FakeSocket.all).toHaveLength(0);
    await vi.advanceTimersByTimeAsync(RECONNECT_MS);
    expect(FakeSocket.all).toHaveLength(1);
    answers = [];
  });

  it('an answer that comes after switching off opens nothing and stops the coordinator again', async () => {
    let answer!: (v: unknown) => void;
    const t = setup({ settings: { coordinator: BUILT_IN, stateEndpoint: BUILT_IN }, startAnswer: () => new Promise((r) => (answer = r)) });
    t.link.setEnabled(true);
    await vi.advanceTimersByTimeAsync(0);
    t.link.setEnabled(false);
    answer(started);
    await vi.advanceTimersByTimeAsync(0);
    expect(FakeSocket.all).toHaveLength(0);
    expect(t.link.snapshot.status).toBe('offline');
    expect(t.invoked.filter((c) => c === 'shell:remote_coordinator_stop')).toHaveLength(2);
  });

  it('new settings while on start over with them; leaving the built-in one stops it', async () => {
    const t = setup({ settings: { coordinator: BUILT_IN, stateEndpoint: BUILT_IN }, startAnswer: async () => started });
    t.link.setEnabled(true);
    await vi.advanceTimersByTimeAsync(0);
    const first = t.socket();
    first.open();
    await t.link.saveSettings(OUTSIDE);
    expect(first.closed).toBe(true);
    expect(t.invoked).toContain('shell:remote_coordinator_stop');
    expect(t.socket().url).toMatch(/^ws:\/\/coord\.test:9100\/ws/);
    expect(t.store.get(REMOTE_KEYS.coordinator)).toBe(OUTSIDE.coordinator);
  });
});
