// Names of the shell events on the bridge; the requests are in the one command
// table (bridge/commands.ts).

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
