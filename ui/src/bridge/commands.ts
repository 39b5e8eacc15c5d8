// The one table of what a page may ask of its host: every core command and
// shell facility, by name, with its arguments and its result. Callers take
// the names from COMMAND and type their calls with CommandArgs/CommandResult
// (or call()), instead of spelling names in each file.
import type { Args } from './types';

export const COMMAND = {
  // Core commands
  getAvailableHardware: 'get_available_hardware',
  loadProjectFile: 'load_project_file',
  saveProjectFile: 'save_project_file',
  sendDmx: 'send_dmx',
  startDmxRecord: 'start_dmx_record',
  stopDmxRecord: 'stop_dmx_record',
  analyzeAudioFile: 'analyze_audio_file',
  playAudio: 'play_audio',
  stopAllAudio: 'stop_all_audio',
  updateAudioSettings: 'update_audio_settings',
  getAudioStatus: 'get_audio_status',
  sendOscMessage: 'send_osc_message',
  cancelOscMessages: 'cancel_osc_messages',
  startOscInput: 'start_osc_input',
  stopOscInput: 'stop_osc_input',
  openMidiInput: 'open_midi_input',
  closeMidiInput: 'close_midi_input',
  getTriggerInputStatus: 'get_trigger_input_status',
  listNetworkInterfaces: 'list_network_interfaces',
  // Shell facilities the core answers in every front end
  hostName: 'shell:host_name',
  version: 'shell:version',
  startupFile: 'shell:startup_file',
  storeLoad: 'shell:store_load',
  storeSet: 'shell:store_set',
  broadcast: 'shell:broadcast',
  recoveryWrite: 'shell:recovery_write',
  recoveryList: 'shell:recovery_list',
  recoveryRemove: 'shell:recovery_remove',
  restart: 'shell:restart',
  updateCheck: 'shell:update_check',
  updateInstall: 'shell:update_install',
  remoteCoordinatorStart: 'shell:remote_coordinator_start',
  remoteCoordinatorStop: 'shell:remote_coordinator_stop',
  // Shell facilities of a front end with windows (browser mode's page answers these itself)
  openDialog: 'shell:open_dialog',
  saveDialog: 'shell:save_dialog',
  confirm: 'shell:confirm',
  windowCreate: 'shell:window_create',
  windowExists: 'shell:window_exists',
  windowClose: 'shell:window_close',
  windowFocus: 'shell:window_focus',
  openLink: 'shell:open_link',
  editMenu: 'shell:edit_menu',
} as const;

export type CommandName = (typeof COMMAND)[keyof typeof COMMAND];

type NoArgs = Record<string, never>;

/** Events the core sends that pages subscribe to by name. */
export const EVENT = {
  /** One incoming OSC message on the trigger input port: { address, args, sender }. */
  oscInput: 'osc_input_message',
  /** One MIDI trigger message: { deviceId, device, kind, channel, number, value }. */
  midiInput: 'midi_input_message',
  /** The opened MIDI source went away or came back: { deviceId, device, connected }. */
  midiInputState: 'midi_input_state',
} as const;
interface DialogFilterArgs {
  name?: string;
  extensions?: string[];
}

export interface AudioOutputStatus {
  deviceId: string;
  /** The output's clock, seconds: the earliest a start can still be placed on. */
  time: number;
  rate: number;
  channels: number;
  voices: number;
  latencyMs: number | null;
  streaming: boolean;
}

export interface AudioStatus {
  underruns: number;
  sessions: number;
  voices: number;
  bufferMs: number;
  outputs: AudioOutputStatus[];
}

/** name → arguments → result. Arguments the players build field by field stay a plain record. */
export interface CommandTable {
  get_available_hardware: { args: NoArgs; result: unknown };
  load_project_file: { args: { path: string }; result: string };
  save_project_file: { args: { path: string; contents: string }; result: null };
  send_dmx: { args: { sourceId: string; universe: number; data: number[] | Uint8Array; network?: Args }; result: null };
  start_dmx_record: { args: { sourceId: string; universe: number; network?: Args }; result: null };
  stop_dmx_record: { args: NoArgs; result: string };
  analyze_audio_file: { args: { id: string; path: string }; result: { waveform?: unknown } & Args };
  /** Null, or with `startTime` (seconds on the output's clock) where the voice was placed. */
  play_audio: { args: Args; result: null | { scheduledTime: number; lateSecs: number } };
  stop_all_audio: { args: Args; result: null };
  update_audio_settings: { args: Args; result: null };
  /**
   * Times an output ran dry since the core started, sessions still running,
   * and each open output's clock; `deviceId` opens that output first.
   */
  get_audio_status: { args: { deviceId?: string }; result: AudioStatus };
  /**
   * With `delayMs` (0..10000) the core sends the message that long after it
   * arrives and answers then; `tag` lets `cancel_osc_messages` drop it first.
   */
  send_osc_message: {
    args: { host: string; port: number; address: string; args: Args[]; delayMs?: number; tag?: string };
    result: null | { cancelled: true };
  };
  /** Drops the messages with this tag still waiting for their time, or all without one; how many. */
  cancel_osc_messages: { args: { tag?: string }; result: number };
  start_osc_input: { args: { port: number; address?: string }; result: { address: string; port: number } };
  stop_osc_input: { args: NoArgs; result: null };
  open_midi_input: { args: { deviceId: string }; result: null };
  close_midi_input: { args: NoArgs; result: null };
  get_trigger_input_status: { args: NoArgs; result: unknown };
  list_network_interfaces: { args: NoArgs; result: unknown };
  'shell:host_name': { args: NoArgs; result: string };
  'shell:version': { args: NoArgs; result: string };
  'shell:startup_file': { args: NoArgs; result: string | null };
  'shell:store_load': { args: NoArgs; result: unknown };
  'shell:store_set': { args: { key: string; value: string | null }; result: null };
  'shell:broadcast': { args: { name: string; detail: unknown }; result: null };
  'shell:recovery_write': { args: Args; result: null };
  'shell:recovery_list': { args: NoArgs; result: unknown };
  'shell:recovery_remove': { args: { token: string }; result: null };
  'shell:restart': { args: NoArgs; result: null };
  'shell:update_check': { args: NoArgs; result: unknown };
  'shell:update_install': { args: NoArgs; result: null };
  /** Starts the coordinator inside the program (or answers the running one's addresses). */
  'shell:remote_coordinator_start': { args: NoArgs; result: { wsBase: string; httpBase: string; pageBases: string[] } };
  'shell:remote_coordinator_stop': { args: NoArgs; result: null };
  'shell:open_dialog': {
    args: { title?: string; filters?: DialogFilterArgs[]; multiple?: boolean; directory?: boolean };
    result: string | string[] | null;
  };
  'shell:save_dialog': { args: { title?: string; filters?: DialogFilterArgs[]; defaultPath?: string }; result: string | null };
  'shell:confirm': {
    args: { message: string; title?: string; kind?: string; okLabel?: string; cancelLabel?: string };
    result: boolean;
  };
  'shell:window_create': {
    args: { label: string; url: string; title: string; width: number; height: number; center: boolean };
    result: null;
  };
  'shell:window_exists': { args: { label: string }; result: boolean };
  'shell:window_close': { args: { label: string }; result: null };
  'shell:window_focus': { args: { label: string }; result: null };
  'shell:open_link': { args: { url: string }; result: null };
  'shell:edit_menu': {
    args: { undo: string; redo: string; canUndo: boolean; canRedo: boolean; textField: boolean };
    result: null;
  };
}

// The table and the names agree: a name without a row, or a row without a name, does not compile.
type Same<A, B> = [A] extends [B] ? ([B] extends [A] ? true : false) : false;
const TABLE_MATCHES_NAMES: Same<keyof CommandTable, CommandName> = true;
void TABLE_MATCHES_NAMES;

export type CommandArgs<N extends CommandName> = CommandTable[N]['args'];
export type CommandResult<N extends CommandName> = CommandTable[N]['result'];

type AnyInvoke = <T>(cmd: string, args?: Args) => Promise<T>;

/** One call through `invoke`, typed by the table. */
export function call<N extends CommandName>(invoke: AnyInvoke, name: N, args?: CommandArgs<N>): Promise<CommandResult<N>> {
  return invoke<CommandResult<N>>(name, args as Args | undefined);
}
