// Browser mode windows: browser windows opened with window.open. This page
// tracks the ones it opened by label and polls `closed` to report their end.
// A page reloaded while its windows stay open forgets them; each of them
// hands itself to its opener again (through the opener's adopt hook) when
// the reloaded page asks on the windows channel, so it can still be found,
// closed and watched.
import type { EventHandler, Unlisten } from '../bridge';
import { WINDOW_DESTROYED_EVENT, type WindowDestroyedPayload } from './requests';
import type { WindowOptions, Windows } from './types';

export type Listen = <T>(event: string, handler: EventHandler<T>) => Unlisten;

/** The parts of `window` used here, so that tests can hand in a fake. */
export interface HostWindow {
  location: { href: string };
  name: string;
  screen: { availWidth: number; availHeight: number };
  open(url?: string, target?: string, features?: string): WindowProxyLike | null;
  /** The window that opened this one, when one did. */
  opener?: unknown;
}

/** The channel this application's pages of one origin share (a BroadcastChannel in the browser). */
export interface WindowsChannel {
  postMessage(message: unknown): void;
  onmessage: ((event: { data: unknown }) => void) | null;
}

export interface WindowProxyLike {
  readonly closed: boolean;
  close(): void;
  focus(): void;
  document?: { title: string; readyState?: string; URL?: string };
}

export interface BrowserWindowsOptions {
  host: HostWindow;
  emit: (event: string, payload: unknown) => void;
  listen: Listen;
  /** How often open windows are checked for having closed. */
  pollMs?: number;
  /** The windows channel (`windowsChannel()` in the page); without one, a reloaded page cannot find its windows. */
  channel?: WindowsChannel | null;
  /** How long `exists` waits for a window this page forgot to hand itself over. */
  adoptWaitMs?: number;
}

/** The hook on a page through which the windows it opened hand themselves over. */
export const ADOPT_HOOK = '__orbeluneAdoptWindow';
const CHANNEL_NAME = 'orbelune-windows';
const ASK_WINDOWS = 'who-is-open';

/** The page's windows channel, or null where the browser has none. */
export function windowsChannel(): WindowsChannel | null {
  try {
    return typeof BroadcastChannel === 'function' ? (new BroadcastChannel(CHANNEL_NAME) as unknown as WindowsChannel) : null;
  } catch {
    return null;
  }
}

// Window names carry the label, so a window opened here knows its own label.
const NAME_PREFIX = 'orbelune-';
export const MAIN_LABEL = 'main';

export const alreadyExistsText = (label: string) => `A window with label "${label}" already exists.`;
export const blockedText = (label: string) =>
  `The browser did not open the window "${label}"; allow pop-ups for this page.`;
export const badLabelText = 'A window label must be a non-empty text.';
export const foreignUrlText = (url: string) => `A window can only show this application's pages, not ${url}`;

/** The label of the window `host` is: its name when this UI opened it, else "main". */
export function ownLabel(host: Pick<HostWindow, 'name'>): string {
  return host.name.startsWith(NAME_PREFIX) ? host.name.slice(NAME_PREFIX.length) : MAIN_LABEL;
}

/**
 * The address for a new window: `url` resolved against this page, with this
 * page's token added. Windows show this application's pages only, which also
 * keeps the token on this server; null for anything else.
 */
export function windowUrl(url: string, pageHref: string): string | null {
  const page = new URL(pageHref);
  let target: URL;
  try {
    target = new URL(url, page);
  } catch {
    return null;
  }
  if (target.origin !== page.origin || target.origin === 'null') return null;
  const token = page.searchParams.get('token');
  if (token && !target.searchParams.has('token')) target.searchParams.set('token', token);
  return target.href;
}

export function windowFeatures(options: WindowOptions, screen: HostWindow['screen']): string {
  const width = Math.max(1, Math.round(options.width));
  const height = Math.max(1, Math.round(options.height));
  const parts = ['popup=yes', `width=${width}`, `height=${height}`];
  if (options.center) {
    parts.push(`left=${Math.max(0, Math.round((screen.availWidth - width) / 2))}`);
    parts.push(`top=${Math.max(0, Math.round((screen.availHeight - height) / 2))}`);
  }
  return parts.join(',');
}

interface Tracked {
  proxy: WindowProxyLike;
  title: string;
  titleSet: boolean;
}

export function createBrowserWindows({
  host,
  emit,
  listen,
  pollMs = 250,
  channel = null,
  adoptWaitMs = 500,
}: BrowserWindowsOptions): Windows {
  const tracked = new Map<string, Tracked>();
  let timer: ReturnType<typeof setInterval> | null = null;
  const adoptWaiters = new Set<() => void>();

  function isOpen(label: string): boolean {
    const entry = tracked.get(label);
    return !!entry && !entry.proxy.closed;
  }

  function check(): void {
    for (const [label, entry] of [...tracked]) {
      if (entry.proxy.closed) {
        tracked.delete(label);
        emit(WINDOW_DESTROYED_EVENT, { label } satisfies WindowDestroyedPayload);
      } else if (!entry.titleSet) {
        entry.titleSet = applyTitle(entry);
      }
    }
    if (tracked.size === 0 && timer !== null) {
      clearInterval(timer);
      timer = null;
    }
  }

  // A window this page opened before a reload hands itself over: tracked
  // again as if just opened (its title is its own already).
  const adopt = (label: unknown, proxy: unknown) => {
    if (typeof label !== 'string' || label === '' || label === ownLabel(host) || isOpen(label)) return;
    const p = proxy as WindowProxyLike | null;
    if (!p || typeof p.close !== 'function' || p.closed) return;
    tracked.set(label, { proxy: p, title: '', titleSet: true });
    if (timer === null) timer = setInterval(check, pollMs);
    for (const wake of [...adoptWaiters]) wake();
  };
  (host as unknown as Record<string, unknown>)[ADOPT_HOOK] = adopt;

  const myLabel = ownLabel(host);
  // A window opened by this application answers its opener's question, and
  // hands itself over once when it starts (its opener may have been reloaded).
  const handOver = () => {
    try {
      const hook = (host.opener as Record<string, unknown> | null | undefined)?.[ADOPT_HOOK];
      if (typeof hook === 'function') hook(myLabel, host);
    } catch {
      // An opener of another origin, or one that has gone: nothing to hand over to.
    }
  };
  if (channel) {
    channel.onmessage = (event) => {
      if (event.data === ASK_WINDOWS && myLabel !== MAIN_LABEL) handOver();
    };
  }
  if (myLabel !== MAIN_LABEL) handOver();
  // A window of a label left open across a reload of this page would be
  // navigated afresh by window.open (ending what it plays): asked at once,
  // the windows this page opened before are tracked again before anyone
  // can press for a new one.
  channel?.postMessage(ASK_WINDOWS);

  async function exists(label: string): Promise<boolean> {
    if (label === ownLabel(host) || isOpen(label)) return true;
    if (!channel) return false;
    // Perhaps opened before this page was reloaded: ask, and wait a moment for it to hand itself over.
    const ask = channel;
    await new Promise<void>((resolve) => {
      const done = () => {
        adoptWaiters.delete(wake);
        clearTimeout(timeout);
        resolve();
      };
      const wake = () => {
        if (isOpen(label)) done();
      };
      const timeout = setTimeout(done, adoptWaitMs);
      adoptWaiters.add(wake);
      ask.postMessage(ASK_WINDOWS);
    });
    return isOpen(label);
  }

  return {
    async create(options) {
      const label = options.label;
      if (typeof label !== 'string' || label === '') throw badLabelText;
      if (label === ownLabel(host) || isOpen(label)) throw alreadyExistsText(label);
      const url = windowUrl(options.url, host.location.href);
      if (url === null) throw foreignUrlText(options.url);
      tracked.delete(label);
      const proxy = host.open(url, NAME_PREFIX + label, windowFeatures(options, host.screen));
      if (!proxy) throw blockedText(label);
      const entry: Tracked = { proxy, title: options.title, titleSet: false };
      tracked.set(label, entry);
      if (timer === null) timer = setInterval(check, pollMs);
    },
    exists,
    async close(label) {
      const entry = tracked.get(label);
      if (!entry) return;
      entry.proxy.close();
      check();
    },
    async focus(label) {
      tracked.get(label)?.proxy.focus();
    },
    onDestroyed(handler) {
      return listen<WindowDestroyedPayload>(WINDOW_DESTROYED_EVENT, (payload) => {
        if (payload && typeof payload.label === 'string') handler(payload.label);
      });
    },
  };
}

// The new page sets its own title from index.html; once it has loaded, put the requested one in.
function applyTitle(entry: Tracked): boolean {
  try {
    const doc = entry.proxy.document;
    if (!doc) return true;
    if (doc.URL === 'about:blank' || doc.readyState === 'loading') return false;
    doc.title = entry.title;
    return true;
  } catch {
    return true; // another origin: its title is not ours to set
  }
}
