// What the library's buttons, menus and keys do to the document and the view.
import { actions, type AudioMedia, type DocumentAction, type OscArg } from '../../model';
import { AUDIO_FILTER, ANALYZE_COMMAND, importChosenFiles, importDroppedFiles, type DropHost, type DropState, type ImportHost } from './audioImport';
import type { EditorEnv } from './editorEnv';
import { dmxRecordItem, isInputDevice, liveInputItem, oscMessageItem, type Device, type DmxRecording } from './libraryItems';
import { EMPTY_SELECTION } from './librarySelection';
import { COMMAND } from '../../bridge/commands';

export const HARDWARE_COMMAND = COMMAND.getAvailableHardware;

function dispatch<P>(env: EditorEnv, action: DocumentAction<P>, payload: P) {
  env.documents.getState().dispatch(action, payload);
}

export function importHost(env: EditorEnv): ImportHost {
  return {
    analyze: (id, path) => env.services.invoke(ANALYZE_COMMAND, { id, path }),
    newId: () => env.services.newId(),
    addPending: (entry) => env.store.set((s) => ({ pending: [...s.pending, entry] })),
    removePending: (id) => env.store.set((s) => ({ pending: s.pending.filter((p) => p.id !== id) })),
    addItem: (item: AudioMedia) => dispatch(env, actions.addMediaFile, item),
    alert: (message) => env.services.alert(message),
    logError: (...args) => console.error(...args),
  };
}

/** "Add Audio File": the open dialog (several files, the Audio filter), then each file in turn. */
export async function addAudioFiles(env: EditorEnv): Promise<void> {
  let chosen: string[] | null;
  try {
    chosen = await env.services.dialogs.open({ multiple: true, filters: [AUDIO_FILTER] });
  } catch (err) {
    console.error('The open dialog failed:', err);
    return;
  }
  if (!chosen || chosen.length === 0) return;
  await importChosenFiles(Array.isArray(chosen) ? chosen : [chosen], importHost(env));
}

export function dropHost(env: EditorEnv): DropHost {
  const doc = () => env.documents.getState().doc;
  return {
    ...importHost(env),
    library: () => doc().mediaLibrary,
    pendingPaths: () => env.store.getState().pending.map((p) => p.path),
    audioEnabled: () => doc().enabledCapabilities.includes('audio'),
    enableAudio: () => dispatch(env, actions.setCapabilityEnabled, { framework: 'audio', enabled: true }),
    confirm: (message) => env.services.dialogs.confirm({ message, kind: 'info' }),
  };
}

export function importDrop(env: EditorEnv, paths: readonly string[], state: DropState): Promise<void> {
  return importDroppedFiles(paths, dropHost(env), state);
}

// --- live inputs ---------------------------------------------------------------------

/** Devices as hardware discovery lists them; anything malformed is left out. */
export function readDevices(answer: unknown): Device[] {
  if (!Array.isArray(answer)) return [];
  return answer.filter(
    (d): d is Device => !!d && typeof d === 'object' && typeof d.id === 'string' && typeof d.name === 'string' && typeof d.type === 'string',
  );
}

export function fetchDevices(env: EditorEnv): Promise<readonly Device[]> {
  const request = env.services.invoke(HARDWARE_COMMAND).then(readDevices, (err: unknown) => {
    console.error('Failed to list hardware:', err);
    return [] as Device[];
  });
  env.hardware.request = request;
  request.then((devices) => {
    if (env.hardware.request === request) env.hardware.devices = devices;
  });
  return request;
}

/** "Add Live Input": the picker opens with the devices known at that moment (asked for first when none are). */
export async function openLivePicker(env: EditorEnv): Promise<void> {
  const devices = env.hardware.devices ?? (await (env.hardware.request ?? fetchDevices(env)));
  env.store.set({ livePicker: { devices: devices.filter(isInputDevice) } });
  // The next picker sees devices plugged in meanwhile.
  void fetchDevices(env);
}

export function addLiveInput(env: EditorEnv, device: Device): void {
  const library = env.documents.getState().doc.mediaLibrary;
  if (!library.some((item) => item.id === device.id)) dispatch(env, actions.addMediaFile, liveInputItem(device));
  env.store.set({ livePicker: null });
}

// --- DMX records and OSC messages ----------------------------------------------------

/** "Record DMX": the recorder opens and the DMX output goes dark while it is open. */
export function openDmxRecorder(env: EditorEnv): void {
  env.player.blackout();
  env.store.set({ dmxRecorderOpen: true });
}

export function addDmxRecording(env: EditorEnv, recording: DmxRecording): void {
  dispatch(env, actions.addMediaFile, dmxRecordItem(recording));
  env.store.set({ dmxRecorderOpen: false });
}

export function addOscMessage(env: EditorEnv, name: string, address: string, args: readonly OscArg[]): void {
  dispatch(env, actions.addMediaFile, oscMessageItem(name, address, args));
  env.store.set({ oscEditorOpen: false });
}

// --- selection, renaming, deleting -----------------------------------------------------

/** Removes every selected item from the library (their cues stay, as missing links). */
export function deleteSelectedItems(env: EditorEnv): void {
  const ids = env.store.getState().selection.ids;
  dispatch(env, actions.removeMediaFiles, { ids });
  env.store.set((s) => ({ selection: { ...EMPTY_SELECTION, anchor: s.selection.anchor }, contextMenu: null }));
}

export function startRename(env: EditorEnv, id: string): void {
  const item = env.documents.getState().doc.mediaLibrary.find((i) => i.id === id);
  if (item) env.store.set({ rename: { id, text: item.name }, contextMenu: null });
}

/** Stores the typed name; an empty text keeps the old one. */
export function commitRename(env: EditorEnv): void {
  const rename = env.store.getState().rename;
  if (!rename) return;
  env.store.set({ rename: null });
  if (rename.text.trim() !== '') dispatch(env, actions.renameMediaFile, { id: rename.id, name: rename.text });
}
