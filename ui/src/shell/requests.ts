// Names of the shell requests and events on the bridge.
export const REQ = {
  hostName: 'shell:host_name',
  version: 'shell:version',
  startupFile: 'shell:startup_file',
  storeLoad: 'shell:store_load',
  storeSet: 'shell:store_set',
  restart: 'shell:restart',
  updateCheck: 'shell:update_check',
  updateInstall: 'shell:update_install',
  openDialog: 'shell:open_dialog',
  saveDialog: 'shell:save_dialog',
  confirm: 'shell:confirm',
  windowCreate: 'shell:window_create',
  windowExists: 'shell:window_exists',
  windowClose: 'shell:window_close',
  windowFocus: 'shell:window_focus',
  openLink: 'shell:open_link',
  broadcast: 'shell:broadcast',
  editMenu: 'shell:edit_menu',
} as const;

/** What every window hears after a `shell:broadcast`. */
export const BROADCAST_EVENT = 'shell:ui_broadcast';

export interface BroadcastPayload {
  name: string;
  detail: unknown;
}

/** The native Edit menu's Undo or Redo was chosen (payload: { command }). */
export const EDIT_COMMAND_EVENT = 'shell:edit_command';

export const WINDOW_DESTROYED_EVENT = 'shell:window_destroyed';

export interface WindowDestroyedPayload {
  label: string;
}
