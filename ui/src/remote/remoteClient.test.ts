// @vitest-environment node
import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { CLOSE, PAGE_RECONNECT_MS, readDashboard, readPairing, RemoteClient, socketUrl, type PageSocket } from './remoteClient';

class FakeSocket implements PageSocket {
  readyState = 0;
  sent: unknown[] = [];
  onopen: PageSocket['onopen'] = null;
  onmessage: PageSocket['onmessage'] = null;
  onerror: PageSocket['onerror'] = null;
  onclose: PageSocket['onclose'] = null;
  constructor(readonly url: string) {}
  send(data: string) {
    this.sent.push(JSON.parse(data));
  }
  close() {
    this.readyState = 3;
  }
  open() {
    this.readyState = 1;
    this.onopen?.({});
  }
  message(value: unknown) {
    this.onmessage?.({ data: typeof value === 'string' ? value : JSON.stringify(value) });
  }
  drop(code: number) {
    this.readyState = 3;
    this.onclose?.({ code });
  }
}

const SECRET = 'A'.repeat(43);

function setup(hash = `#i=abc123&p=${SECRET}`) {
  const sockets: FakeSocket[] = [];
  const client = new RemoteClient(readPairing(hash), 'ws://10.0.0.2:9100/ws?instanceId=abc123&role=client', {
    openSocket: (url) => {
      const s = new FakeSocket(url);
      sockets.push(s);
      return s;
    },
    setTimer: (cb, d) => setTimeout(cb, d) as unknown as number,
    clearTimer: (h) => clearTimeout(h),
  });
  client.start();
  const last = () => sockets[sockets.length - 1];
  const status = () => client.state.getState().status;
  return { client, sockets, last, status };
}

const state = (buttons: unknown[]) => ({
  type: 'state_update',
  state: { deviceInfo: { name: 'Orbelune Play', os: 'stage-pc' }, project: { name: 'Gala' }, dashboard: { size: '9:16' }, lastUpdated: 1, buttons },
});

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('the page address', () => {
  it.each([
    [`#i=abc123&p=${SECRET}`, { instanceId: 'abc123', secret: SECRET }],
    [`#p=${SECRET}&i=x`, { instanceId: 'x', secret: SECRET }],
    ['#i=abc123', null],
    [`#i=&p=${SECRET}`, null],
    [`#i=a<b&p=${SECRET}`, null],
    ['#i=abc&p=short', null],
    ['', null],
  ])('%s pairs as %o', (hash, pairing) => {
    expect(readPairing(hash)).toEqual(pairing);
  });

  it.each([
    ['http://192.168.1.5:9100/remote/#i=a&p=b', 'ws://192.168.1.5:9100/ws?instanceId=abc&role=client'],
    ['https://example.org/orb/remote/', 'wss://example.org/orb/ws?instanceId=abc&role=client'],
  ])('the socket for a page at %s is %s', (page, url) => {
    expect(socketUrl(page, 'abc')).toBe(url);
  });
});

describe('the connection', () => {
  it('says hello with the secret, goes live with the host, draws states and sends presses only while live', () => {
    const t = setup();
    expect(t.status()).toBe('connecting');
    t.last().open();
    expect(t.last().sent).toEqual([{ type: 'client_hello', pairingSecret: SECRET }]);
    expect(t.client.press('b1')).toBe(false);
    t.last().message({ type: 'host_status', online: true });
    t.last().message(state([{ id: 'b1', label: 'Go', color: 'rose', x: 10, y: 20, width: 30, height: 40, isActive: true, linked: true }]));
    expect(t.status()).toBe('online');
    expect(t.client.state.getState().dashboard).toEqual({
      projectName: 'Gala',
      hostName: 'stage-pc',
      size: '9:16',
      buttons: [{ id: 'b1', label: 'Go', color: 'rose', x: 10, y: 20, width: 30, height: 40, isActive: true, linked: true }],
    });
    expect(t.client.press('b1')).toBe(true);
    expect(t.last().sent[1]).toEqual({ type: 'button_click', buttonId: 'b1' });
    // The show computer goes away: its last state stays, presses stop.
    t.last().message({ type: 'host_status', online: false });
    expect(t.status()).toBe('hostOffline');
    expect(t.client.press('b1')).toBe(false);
    expect(t.client.state.getState().dashboard?.buttons).toHaveLength(1);
  });

  it('reconnects every 2 s after a lost connection or an unknown instance; a wrong or renewed pairing ends the tries', async () => {
    const t = setup();
    t.last().open();
    t.last().drop(1006);
    expect(t.status()).toBe('lost');
    await vi.advanceTimersByTimeAsync(PAGE_RECONNECT_MS - 1);
    expect(t.sockets).toHaveLength(1);
    await vi.advanceTimersByTimeAsync(1);
    expect(t.sockets).toHaveLength(2);
    t.last().drop(CLOSE.unknownInstance);
    expect(t.status()).toBe('hostOffline');
    await vi.advanceTimersByTimeAsync(PAGE_RECONNECT_MS);
    expect(t.sockets).toHaveLength(3);
    // Woken early (the phone's screen came back): at once.
    t.last().drop(1006);
    t.client.wake();
    expect(t.sockets).toHaveLength(4);
    for (const code of [CLOSE.unpaired, CLOSE.forbidden]) {
      const u = setup();
      u.last().open();
      u.last().drop(code);
      expect(u.status()).toBe('unpaired');
      u.client.wake();
      await vi.advanceTimersByTimeAsync(PAGE_RECONNECT_MS * 5);
      expect(u.sockets).toHaveLength(1);
    }
  });

  it('an address without a pairing connects nowhere', () => {
    const t = setup('#i=abc');
    expect(t.status()).toBe('badAddress');
    expect(t.sockets).toHaveLength(0);
  });

  it('ignores what is not a message it knows, and keeps only sound buttons of a state', () => {
    const t = setup();
    t.last().open();
    for (const odd of ['nope {', 'null', '[1]', { type: 'host_status', online: 'yes' }, { type: 'state_update', state: { buttons: 'x' } }, { type: 'command' }])
      t.last().message(odd);
    expect(t.status()).toBe('connecting');
    expect(t.client.state.getState().dashboard).toBeNull();
    const board = readDashboard({
      buttons: [
        { id: 'ok', x: 'left', y: Infinity, width: 5, label: 7, isActive: 'yes' },
        { id: '' },
        { id: 'x'.repeat(500) },
        null,
        { label: 'no id' },
        ...Array.from({ length: 600 }, (_, i) => ({ id: `m${i}` })),
      ],
      project: 'not an object',
    })!;
    expect(board.buttons[0]).toEqual({ id: 'ok', label: 'Button', color: 'zinc', x: 0, y: 0, width: 5, isActive: false, linked: false });
    expect(board.buttons.length).toBeLessThanOrEqual(500);
    expect(board).toMatchObject({ projectName: '', hostName: '', size: '16:9' });
  });
});
