// Desktop front end: every facility is a shell request answered natively.
import { browserDialogs, pageAlert } from './dialogsBrowser';
import type { Listen } from './windowsBrowser';
import { coreFacilities, type Invoke } from './common';
import { EDIT_COMMAND_EVENT, WINDOW_DESTROYED_EVENT, type WindowDestroyedPayload } from './requests';
import type { Dialogs, EditCommand, NativeEditMenu, Shell, Windows } from './types';
import { COMMAND } from '../bridge/commands';

export function createDesktopShell(invoke: Invoke, listen: Listen): Shell {
  const dialogs: Dialogs = {
    open: ((options = {}) => invoke(COMMAND.openDialog, { ...options })) as Dialogs['open'],
    save: (options = {}) => invoke<string | null>(COMMAND.saveDialog, { ...options }),
    confirm: (options) => invoke<boolean>(COMMAND.confirm, { ...options }),
    // The page draws this one itself, in both front ends.
    choose: browserDialogs.choose,
  };
  const windows: Windows = {
    create: async (options) => {
      await invoke<null>(COMMAND.windowCreate, { ...options });
    },
    exists: (label) => invoke<boolean>(COMMAND.windowExists, { label }),
    close: async (label) => {
      await invoke<null>(COMMAND.windowClose, { label });
    },
    focus: async (label) => {
      await invoke<null>(COMMAND.windowFocus, { label });
    },
    onDestroyed: (handler) =>
      listen<WindowDestroyedPayload>(WINDOW_DESTROYED_EVENT, (payload) => {
        if (payload && typeof payload.label === 'string') handler(payload.label);
      }),
  };
  const editMenu: NativeEditMenu = {
    show: (state) => {
      invoke<null>(COMMAND.editMenu, { ...state }).catch((err: unknown) => console.error('Failed to update the Edit menu:', err));
    },
    onCommand: (handler) =>
      listen<{ command?: unknown }>(EDIT_COMMAND_EVENT, (payload) => {
        const command = payload?.command;
        if (command === 'undo' || command === 'redo') handler(command satisfies EditCommand);
      }),
  };
  return {
    kind: 'desktop',
    editMenu,
    dialogs,
    windows,
    ...coreFacilities(invoke, listen),
    openLink: async (url) => {
      await invoke<null>(COMMAND.openLink, { url });
    },
    alert: pageAlert,
  };
}
