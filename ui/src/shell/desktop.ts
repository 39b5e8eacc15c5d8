// Desktop front end: every facility is a shell request answered natively.
import { browserDialogs, windowAlert } from './dialogsBrowser';
import type { Listen } from './windowsBrowser';
import { coreFacilities, type Invoke } from './common';
import { REQ, WINDOW_DESTROYED_EVENT, type WindowDestroyedPayload } from './requests';
import type { Dialogs, Shell, Windows } from './types';

export function createDesktopShell(invoke: Invoke, listen: Listen): Shell {
  const dialogs: Dialogs = {
    open: ((options = {}) => invoke(REQ.openDialog, { ...options })) as Dialogs['open'],
    save: (options = {}) => invoke<string | null>(REQ.saveDialog, { ...options }),
    confirm: (options) => invoke<boolean>(REQ.confirm, { ...options }),
    // The page draws this one itself, in both front ends.
    choose: browserDialogs.choose,
  };
  const windows: Windows = {
    create: async (options) => {
      await invoke<null>(REQ.windowCreate, { ...options });
    },
    exists: (label) => invoke<boolean>(REQ.windowExists, { label }),
    close: async (label) => {
      await invoke<null>(REQ.windowClose, { label });
    },
    focus: async (label) => {
      await invoke<null>(REQ.windowFocus, { label });
    },
    onDestroyed: (handler) =>
      listen<WindowDestroyedPayload>(WINDOW_DESTROYED_EVENT, (payload) => {
        if (payload && typeof payload.label === 'string') handler(payload.label);
      }),
  };
  return {
    kind: 'desktop',
    dialogs,
    windows,
    ...coreFacilities(invoke, listen),
    openLink: async (url) => {
      await invoke<null>(REQ.openLink, { url });
    },
    alert: windowAlert,
  };
}
