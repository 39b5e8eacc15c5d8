import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { bridgeUrl, createSocketBridge, lostText, QUEUE_FULL, type SocketBridge, type SocketLike } from './socket';

// A socket whose other end the test plays.
class FakeSocket implements SocketLike {
  readyState = 0;
  sent: Record<string, unknown>[] = [];
  onopen: ((ev: unknown) => void) | null = null;
  onmessage: ((ev: { data: unknown }) => void) | null = null;
  onclose: ((ev: unknown) => void) | null = null;
  onerror: ((ev: unknown) => void) | null = null;
  constructor(readonly url: string) {}
  send(data: string) {
    if (this.readyState !== 1) throw new Error('not open');
    this.sent.push(JSON.parse(data));
  }
  close() {
    this.serverClose();
  }
  serverOpen() {
    this.readyState = 1;
    this.onopen?.({});
  }
  serverSend(frame: unknown) {
    this.onmessage?.({ data: typeof frame === 'string' ? frame : JSON.stringify(frame) });
  }
  serverClose() {
    if (this.readyState === 3) return;
    this.readyState = 3;
    this.onerror?.({});
    this.onclose?.({});
  }
}

let sockets: FakeSocket[];
let bridge: SocketBridge;
const last = () => sockets[sockets.length - 1];

function makeBridge(extra: { maxQueued?: number } = {}) {
  bridge = createSocketBridge({
    url: 'ws://127.0.0.1:1/bridge?token=t',
    createSocket: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    minBackoffMs: 100,
    maxBackoffMs: 400,
    ...extra,
  });
  return bridge;
}

// Collects how each promise settled, so the tests can look without awaiting.
function track<T>(p: Promise<T>) {
  const r: { value?: T; error?: unknown; settled: boolean } = { settled: false };
  p.then(
    (v) => Object.assign(r, { value: v, settled: true }),
    (e) => Object.assign(r, { error: e, settled: true }),
  );
  return r;
}

beforeEach(() => {
  sockets = [];
  vi.useFakeTimers();
});
afterEach(() => {
  bridge?.dispose();
  vi.useRealTimers();
});

describe('socket bridge requests', () => {
  it('matches answers to requests by id, whatever their order', async () => {
    makeBridge();
    last().serverOpen();
    const a = bridge.invoke('stop_all_audio');
    const b = bridge.invoke('send_osc_message', { host: 'h', port: 1 });
    const [fa, fb] = last().sent;
    expect(fa).toMatchObject({ cmd: 'stop_all_audio', args: {} });
    expect(fb).toMatchObject({ cmd: 'send_osc_message', args: { host: 'h', port: 1 } });
    expect(fa.id).not.toEqual(fb.id);
    last().serverSend({ id: fb.id, ok: { n: 2 } });
    last().serverSend({ id: fa.id, ok: null });
    await expect(a).resolves.toBeNull();
    await expect(b).resolves.toEqual({ n: 2 });
  });

  it('rejects with the error text itself', async () => {
    makeBridge();
    last().serverOpen();
    const p = bridge.invoke('send_osc_message', { port: 70000 });
    last().serverSend({ id: last().sent[0].id, err: 'Invalid argument `port`' });
    await expect(p).rejects.toBe('Invalid argument `port`');
  });

  it('ignores frames it cannot use and keeps working', async () => {
    makeBridge();
    last().serverOpen();
    const errors = vi.spyOn(console, 'error').mockImplementation(() => {});
    vi.spyOn(console, 'warn').mockImplementation(() => {});
    const p = bridge.invoke('x');
    last().serverSend('not json');
    last().serverSend({ id: 999, ok: 1 });
    last().serverSend({ id: null, err: 'Malformed request' });
    last().serverSend([1, 2]);
    last().serverSend({ id: last().sent[0].id, ok: 'fine' });
    await expect(p).resolves.toBe('fine');
    expect(errors).toHaveBeenCalledWith('Bridge:', 'Malformed request');
  });

  it('queues requests made while connecting and sends them in order once open', async () => {
    makeBridge();
    const a = bridge.invoke('first');
    const b = bridge.invoke('second');
    expect(last().sent).toEqual([]);
    last().serverOpen();
    expect(last().sent.map((f) => f.cmd)).toEqual(['first', 'second']);
    for (const f of last().sent) last().serverSend({ id: f.id, ok: f.cmd });
    await expect(a).resolves.toBe('first');
    await expect(b).resolves.toBe('second');
  });

  it('refuses requests beyond the queue limit at once', async () => {
    makeBridge({ maxQueued: 2 });
    bridge.invoke('a').catch(() => {});
    bridge.invoke('b').catch(() => {});
    await expect(bridge.invoke('c')).rejects.toBe(QUEUE_FULL);
  });
});

describe('socket bridge connection loss', () => {
  it('rejects requests in flight when the socket closes, naming the command', async () => {
    makeBridge();
    last().serverOpen();
    const p = track(bridge.invoke('analyze_audio_file', { id: 'x' }));
    last().serverClose();
    await vi.advanceTimersByTimeAsync(0);
    expect(p.error).toBe(lostText('analyze_audio_file'));
    expect(p.error).toContain('analyze_audio_file');
    expect(bridge.connected).toBe(false);
  });

  it('reconnects with a growing pause and sends what waited meanwhile', async () => {
    makeBridge();
    last().serverOpen();
    last().serverClose();
    expect(sockets).toHaveLength(1);
    const waiting = track(bridge.invoke('stop_all_audio'));

    // First attempt after 100 ms fails, the next after 200 ms, then 400 ms (the cap), then 400 ms again.
    const pauses: number[] = [];
    let t = 0;
    for (let i = 0; i < 4; i++) {
      const before = sockets.length;
      while (sockets.length === before) {
        await vi.advanceTimersByTimeAsync(10);
        t += 10;
      }
      pauses.push(t);
      t = 0;
      if (i < 3) last().serverClose();
    }
    expect(pauses).toEqual([100, 200, 400, 400]);
    expect(waiting.settled).toBe(false);

    last().serverOpen();
    expect(last().sent.map((f) => f.cmd)).toEqual(['stop_all_audio']);
    last().serverSend({ id: last().sent[0].id, ok: null });
    await vi.advanceTimersByTimeAsync(0);
    expect(waiting).toMatchObject({ settled: true, value: null });

    // A good connection resets the pause.
    last().serverClose();
    await vi.advanceTimersByTimeAsync(100);
    expect(sockets).toHaveLength(6);
  });

  it('tells its listeners when the connection opens and when an open one is lost, once each', async () => {
    makeBridge();
    const seen: boolean[] = [];
    bridge.onConnectionChange((open) => seen.push(open));
    // A first attempt that fails was never open: nothing was lost.
    last().serverClose();
    await vi.advanceTimersByTimeAsync(100);
    expect(seen).toEqual([]);
    last().serverOpen();
    last().serverClose();
    // Attempts that fail while it is lost say nothing more.
    await vi.advanceTimersByTimeAsync(100);
    last().serverClose();
    await vi.advanceTimersByTimeAsync(200);
    last().serverOpen();
    expect(seen).toEqual([true, false, true]);
    // Disposing ends an open connection for good: the listeners hear of it.
    bridge.dispose();
    expect(seen).toEqual([true, false, true, false]);
  });

  it('rejects everything still waiting when disposed', async () => {
    makeBridge();
    const p = bridge.invoke('x');
    bridge.dispose();
    await expect(p).rejects.toMatch(/closed/);
    await expect(bridge.invoke('y')).rejects.toMatch(/closed/);
  });
});

describe('socket bridge events', () => {
  it('delivers an event to every listener of its name until unsubscribed', () => {
    makeBridge();
    last().serverOpen();
    const a: unknown[] = [];
    const b: unknown[] = [];
    const other = vi.fn();
    const stopA = bridge.listen('log_message', (p) => a.push(p));
    bridge.listen('log_message', (p) => b.push(p));
    bridge.listen('fft_data', other);

    last().serverSend({ event: 'log_message', payload: { message: 'one' } });
    stopA();
    last().serverSend({ event: 'log_message', payload: { message: 'two' } });

    expect(a).toEqual([{ message: 'one' }]);
    expect(b).toEqual([{ message: 'one' }, { message: 'two' }]);
    expect(other).not.toHaveBeenCalled();
  });

  it('keeps delivering when one listener throws', () => {
    makeBridge();
    last().serverOpen();
    vi.spyOn(console, 'error').mockImplementation(() => {});
    const good = vi.fn();
    bridge.listen('e', () => {
      throw new Error('boom');
    });
    bridge.listen('e', good);
    last().serverSend({ event: 'e', payload: 1 });
    expect(good).toHaveBeenCalledWith(1);
  });

  it('gives local events to the same listeners', () => {
    makeBridge();
    const seen = vi.fn();
    bridge.listen('shell:window_destroyed', seen);
    bridge.emitLocal('shell:window_destroyed', { label: 'play-show' });
    expect(seen).toHaveBeenCalledWith({ label: 'play-show' });
  });
});

describe('bridgeUrl', () => {
  it.each([
    ['http://127.0.0.1:5000/?token=abc', 'ws://127.0.0.1:5000/bridge?token=abc'],
    ['http://127.0.0.1:5000/index.html?window=play-show&token=abc', 'ws://127.0.0.1:5000/bridge?token=abc'],
    ['https://example.test/app/?token=a%2Bb', 'wss://example.test/bridge?token=a%2Bb'],
    ['http://127.0.0.1:5000/', 'ws://127.0.0.1:5000/bridge'],
  ])('%s → %s', (page, expected) => {
    expect(bridgeUrl(page)).toBe(expected);
  });
});
