// The shell facilities of the front end the page runs in.
import { emitLocal, getBridge, invoke, isDesktop, listen } from '../bridge';
import { errorText } from '../bridge/answer';
import { coreFacilities } from './common';
import { createDesktopShell } from './desktop';
import { browserDialogs, pageAlert } from './dialogsBrowser';
import { installLinkOpener, isOpenableLink } from './links';
import type { Shell } from './types';
import { UiStore } from './uiStore';
import { createBrowserWindows, windowsChannel } from './windowsBrowser';

export type * from './types';
export { ShellDialogHost } from './ShellDialogHost';
export { UiStore } from './uiStore';

declare global {
  interface Window {
    __orbeluneShell?: Shell;
  }
}

export const notOpenableText = (url: string) => `Only web, mail and telephone links can be opened: ${url}`;

export function createBrowserShell(): Shell {
  return {
    kind: 'browser',
    editMenu: null,
    dialogs: browserDialogs,
    windows: createBrowserWindows({ host: window, emit: emitLocal, listen, channel: windowsChannel() }),
    ...coreFacilities(invoke, listen),
    openLink: async (url) => {
      if (!isOpenableLink(url)) throw notOpenableText(url);
      window.open(url, '_blank', 'noopener');
    },
    alert: pageAlert,
  };
}

let current: Shell | null = null;
let store: UiStore | null = null;

export function getShell(): Shell {
  if (!current) {
    getBridge();
    current = isDesktop() ? createDesktopShell(invoke, listen) : createBrowserShell();
    window.__orbeluneShell = current;
  }
  return current;
}

/** The UI store shared by every window; call `load()` once at start. */
export function uiStore(): UiStore {
  if (!store) store = new UiStore(invoke);
  return store;
}

/** Hands new-context link clicks in `doc` to the shell's link opener. */
export function startLinkOpener(doc: Document = document): () => void {
  return installLinkOpener(doc, (url) => {
    getShell()
      .openLink(url)
      .catch((err: unknown) => console.error('Failed to open link:', errorText(err)));
  });
}
