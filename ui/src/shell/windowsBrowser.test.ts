import { afterEach, beforeEach, describe, expect, it, vi } from 'vitest';
import { EventHub } from '../bridge/events';
import { WINDOW_DESTROYED_EVENT } from './requests';
import { createBrowserWindows, ownLabel, windowFeatures, windowUrl, type HostWindow, type WindowProxyLike } from './windowsBrowser';

class FakePopup implements WindowProxyLike {
  closed = false;
  focused = 0;
  document = { title: 'Orbelune Design', readyState: 'complete', URL: 'http://127.0.0.1:9/' };
  close() {
    this.closed = true;
  }
  focus() {
    this.focused++;
  }
}

function setup(name = '') {
  const hub = new EventHub();
  const opened: { url?: string; target?: string; features?: string; popup: FakePopup }[] = [];
  let block = false;
  const host: HostWindow = {
    location: { href: 'http://127.0.0.1:9/?token=secret' },
    name,
    screen: { availWidth: 1920, availHeight: 1080 },
    open: (url, target, features) => {
      if (block) return null;
      const popup = new FakePopup();
      opened.push({ url, target, features, popup });
      return popup;
    },
  };
  const windows = createBrowserWindows({
    host,
    emit: (e, p) => hub.dispatch(e, p),
    listen: (e, h) => hub.listen(e, h),
    pollMs: 100,
  });
  return { windows, opened, blockPopups: () => (block = true) };
}

const playShow = { label: 'play-show', url: 'index.html?window=play-show', title: 'Play Show', width: 1280, height: 720, center: true };

beforeEach(() => vi.useFakeTimers());
afterEach(() => vi.useRealTimers());

describe('browser windows', () => {
  it('opens a window that keeps the token, and tracks it by label', async () => {
    const { windows, opened } = setup();
    await windows.create(playShow);
    expect(opened).toHaveLength(1);
    const url = new URL(opened[0].url!);
    expect(url.pathname).toBe('/index.html');
    expect(url.searchParams.get('window')).toBe('play-show');
    expect(url.searchParams.get('token')).toBe('secret');
    expect(opened[0].features).toBe('popup=yes,width=1280,height=720,left=320,top=180');
    expect(await windows.exists('play-show')).toBe(true);
    expect(await windows.exists('other')).toBe(false);
    await vi.advanceTimersByTimeAsync(100);
    expect(opened[0].popup.document.title).toBe('Play Show');
  });

  it('refuses a label that is taken, by an open window or by this one', async () => {
    const { windows, opened } = setup();
    await windows.create(playShow);
    await expect(windows.create(playShow)).rejects.toMatch(/already exists/);
    await expect(windows.create({ ...playShow, label: 'main' })).rejects.toMatch(/already exists/);
    expect(opened).toHaveLength(1);
  });

  it('reports a closed window once and frees its label', async () => {
    const { windows, opened } = setup();
    const destroyed = vi.fn();
    windows.onDestroyed(destroyed);
    await windows.create(playShow);

    opened[0].popup.closed = true; // the user closed it
    await vi.advanceTimersByTimeAsync(100);
    await vi.advanceTimersByTimeAsync(300);
    expect(destroyed.mock.calls).toEqual([['play-show']]);
    expect(await windows.exists('play-show')).toBe(false);

    await windows.create(playShow);
    await windows.focus('play-show');
    expect(opened[1].popup.focused).toBe(1);
    await windows.close('play-show');
    expect(opened[1].popup.closed).toBe(true);
    expect(destroyed.mock.calls).toEqual([['play-show'], ['play-show']]);
  });

  it('refuses to open a page of another origin', async () => {
    const { windows, opened } = setup();
    await expect(windows.create({ ...playShow, url: 'https://example.test/' })).rejects.toMatch(/only show this application/);
    expect(opened).toHaveLength(0);
  });

  it('rejects when the browser blocks the pop-up', async () => {
    const { windows, blockPopups } = setup();
    blockPopups();
    await expect(windows.create(playShow)).rejects.toMatch(/pop-ups/);
    expect(await windows.exists('play-show')).toBe(false);
  });

  it('knows its own label from the window name it was opened with', async () => {
    expect(ownLabel({ name: '' })).toBe('main');
    expect(ownLabel({ name: 'orbelune-play-show' })).toBe('play-show');
    const { windows } = setup('orbelune-play-show');
    expect(await windows.exists('play-show')).toBe(true);
    await expect(windows.create(playShow)).rejects.toMatch(/already exists/);
  });
});

/** A channel shared by the pages of one origin, delivering to every page but the sender, as BroadcastChannel does. */
class FakeChannelHub {
  private readonly members: { postMessage(m: unknown): void; onmessage: ((e: { data: unknown }) => void) | null }[] = [];
  join() {
    const member = {
      onmessage: null as ((e: { data: unknown }) => void) | null,
      postMessage: (data: unknown) => {
        for (const other of this.members) if (other !== member) queueMicrotask(() => other.onmessage?.({ data }));
      },
    };
    this.members.push(member);
    return member;
  }
}

describe('windows across a reload of the page that opened them', () => {
  it('the reloaded page finds its Play Show window again, closes it and hears it close; other pages and forged hand-overs are ignored', async () => {
    vi.useRealTimers();
    const channels = new FakeChannelHub();
    const hub = new EventHub();
    const destroyed: string[] = [];
    hub.listen<{ label: string }>(WINDOW_DESTROYED_EVENT, (p) => destroyed.push(p.label));
    // The main page (one host window, as in the browser, whose page is replaced by a reload).
    const main: HostWindow & Record<string, unknown> = {
      location: { href: 'http://127.0.0.1:9/?token=secret' },
      name: '',
      screen: { availWidth: 1920, availHeight: 1080 },
      open: () => popup,
    };
    const popup = new FakePopup() as FakePopup & HostWindow;
    Object.assign(popup, { location: { href: 'http://127.0.0.1:9/?window=play-show' }, name: 'orbelune-play-show', screen: main.screen, opener: main });
    const page = () =>
      createBrowserWindows({ host: main, emit: (e, p) => hub.dispatch(e, p), listen: (e, h) => hub.listen(e, h), pollMs: 100, channel: channels.join(), adoptWaitMs: 300 });

    const first = page();
    await first.create(playShow);
    // The Play Show page starts its own windows module: it hands itself over (already known) and listens.
    createBrowserWindows({ host: popup, emit: () => {}, listen: () => () => {}, channel: channels.join() });
    // Another main page of the same origin, which opened nothing.
    const stranger = createBrowserWindows({ host: { ...main, open: () => null }, emit: () => {}, listen: () => () => {}, channel: channels.join(), adoptWaitMs: 50 });

    // The reload: a new page in the same window knows nothing yet, asks, and gets the window back.
    const reloaded = page();
    expect(await reloaded.exists('play-show')).toBe(true);
    await expect(reloaded.create(playShow)).rejects.toBe('A window with label "play-show" already exists.');
    expect(await stranger.exists('play-show')).toBe(false);
    // A hand-over of something that is no window is ignored.
    (main.__orbeluneAdoptWindow as (l: unknown, p: unknown) => void)('forged', { closed: false });
    expect(await reloaded.exists('forged')).toBe(false);

    await reloaded.close('play-show');
    expect(popup.closed).toBe(true);
    expect(destroyed).toEqual(['play-show']);
    expect(await reloaded.exists('play-show')).toBe(false);
  });
});

describe('window addresses', () => {
  const page = 'http://127.0.0.1:9/?token=secret';
  it.each([
    ['index.html?window=play-show', 'http://127.0.0.1:9/index.html?window=play-show&token=secret'],
    ['/?window=play-show', 'http://127.0.0.1:9/?window=play-show&token=secret'],
    ['/?token=other', 'http://127.0.0.1:9/?token=other'],
    // Other origins are refused, so the token never leaves this server.
    ['https://example.test/x', null],
    ['http://127.0.0.1:10/', null],
    ['//example.test/', null],
    ['javascript:alert(1)', null],
    ['data:text/html,<p>x</p>', null],
  ])('%s → %s', (url, expected) => {
    expect(windowUrl(url, page)).toBe(expected);
  });

  it('does not add a token the page does not have', () => {
    expect(windowUrl('index.html?window=play-show', 'http://localhost:9/')).toBe('http://localhost:9/index.html?window=play-show');
  });

  it('leaves the position to the browser unless centred', () => {
    expect(windowFeatures({ ...playShow, center: false, width: 800.4, height: 0 }, { availWidth: 100, availHeight: 100 })).toBe(
      'popup=yes,width=800,height=1',
    );
  });
});
