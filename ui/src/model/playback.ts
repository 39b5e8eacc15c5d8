// What both players share: the command sink they fire into, the output
// selection, the arguments of an audio cue's commands, and the UI broadcast
// events.
import { errorText } from '../bridge/answer';
import { DEFAULT_OSC_SEND_PORT } from './defaults';
import { dmxTarget, type DmxTarget } from './networkDmx';
import type { Cue, DeviceId, MediaItem, OscMessageData, ShowDocument } from './records';
import type { Seconds } from './units';
import { COMMAND } from '../bridge/commands';

/** Where the players' commands go: the bridge's invoke in the app, a recorder in tests. */
export type CommandSink = (cmd: string, args: Record<string, unknown>) => Promise<unknown>;

/** The commands the players fire, by their names in the one command table. */
export const COMMANDS = {
  playAudio: COMMAND.playAudio,
  stopAllAudio: COMMAND.stopAllAudio,
  updateAudioSettings: COMMAND.updateAudioSettings,
  sendDmx: COMMAND.sendDmx,
  sendOsc: COMMAND.sendOscMessage,
  cancelOsc: COMMAND.cancelOscMessages,
} as const;

/** Sends a command without waiting for it; a failure is written to the developer console and otherwise ignored. */
export function fire(sink: CommandSink, cmd: string, args: Record<string, unknown>): void {
  let pending: Promise<unknown>;
  try {
    pending = sink(cmd, args);
  } catch (err) {
    console.error(`${cmd} failed:`, errorText(err));
    return;
  }
  if (pending && typeof pending.catch === 'function') pending.catch((err: unknown) => console.error(`${cmd} failed:`, errorText(err)));
}

export interface OutputSelection {
  readonly audioDevice: DeviceId | null;
  /** The lighting output with its universe and network settings. */
  readonly dmxDevice: DmxTarget | null;
  readonly oscHost: string;
  readonly oscPort: number;
}

/** The send port read as a base-10 integer; 8000 when that gives 0 or no number. */
export function oscPort(sendPort: unknown): number {
  const n = Number.parseInt(String(sendPort), 10);
  return Number.isNaN(n) || n === 0 ? DEFAULT_OSC_SEND_PORT : n;
}

/** Read afresh at every use, so that patch changes take effect during playback. */
export function outputSelection(doc: ShowDocument): OutputSelection {
  return {
    audioDevice: doc.audioConfig.masterOutput ?? doc.patches.audio ?? null,
    dmxDevice: dmxTarget(doc.lightingConfig.output ?? doc.patches.dmx ?? null, doc.lightingConfig),
    oscHost: doc.oscConfig.host,
    oscPort: oscPort(doc.oscConfig.sendPort),
  };
}

type Args = Record<string, unknown>;

/** Sets `key` only when `value` is given: an absent argument means "not given" to the core. */
function put(args: Args, key: string, value: unknown): void {
  if (value !== undefined && value !== null) args[key] = value;
}

/** The settings members of a cue as the audio commands carry them (eqEnabled, eq, gateEnabled, gate, compEnabled). */
function filterArgs(cue: Cue, args: Args): Args {
  const s = cue.settings;
  put(args, 'eqEnabled', s?.eq_enabled);
  put(args, 'eq', s?.eq);
  put(args, 'gateEnabled', s?.gate_enabled);
  put(args, 'gate', s?.gate);
  put(args, 'compEnabled', s?.comp_enabled);
  return args;
}

export const FADE_CURVES = ['linear', 'equal_power'] as const;
export type FadeCurve = (typeof FADE_CURVES)[number];
/** The longest fade the core plays. */
export const MAX_FADE_SECS = 3600;

export interface CueFades {
  readonly fadeIn: number;
  readonly fadeOut: number;
  readonly curve: FadeCurve;
  /** True when a stored time had to be shortened or raised to play. */
  readonly clamped: boolean;
}

/** One fade time as played: not a number or negative is 0, at most the cue's length and MAX_FADE_SECS. */
function fadeTime(value: number | undefined, length: number): number {
  if (value === undefined || !(value > 0)) return 0;
  return Math.min(value, length, MAX_FADE_SECS);
}

/**
 * The fades a cue plays with: each within 0 and the cue's length, and
 * together no longer than the cue (the fade-out gives way to the fade-in).
 */
export function cueFades(cue: Cue): CueFades {
  const s = cue.settings;
  const length = Number.isFinite(cue.durationSeconds) && cue.durationSeconds > 0 ? cue.durationSeconds : 0;
  const fadeIn = fadeTime(s?.fade_in, length);
  const fadeOut = Math.min(fadeTime(s?.fade_out, length), length - fadeIn);
  const curve: FadeCurve = s?.fade_curve === 'equal_power' ? 'equal_power' : 'linear';
  const clamped = (s?.fade_in !== undefined && s.fade_in !== fadeIn) || (s?.fade_out !== undefined && s.fade_out !== fadeOut);
  return { fadeIn, fadeOut, curve, clamped };
}

/**
 * The fade part of `play_audio`: only for a cue that has a fade time set, so
 * a cue without fades sends exactly what it sent before fades existed.
 * `cueOffset` is how far into the cue this session starts.
 */
function fadeArgs(cue: Cue, cueOffset: Seconds, args: Args): Args {
  const s = cue.settings;
  if (s?.fade_in === undefined && s?.fade_out === undefined) return args;
  const fades = cueFades(cue);
  if (s.fade_in !== undefined) args.fadeIn = fades.fadeIn;
  if (s.fade_out !== undefined) args.fadeOut = fades.fadeOut;
  args.fadeCurve = fades.curve;
  args.cueOffsetSecs = Math.max(0, cueOffset);
  return args;
}

/**
 * The settings part of `play_audio` for a cue: volume as a fraction (1 when
 * unset), pan raw (absent when unset), isEnabled as stored, and the fades
 * when the cue has any, the session starting `cueOffset` into the cue.
 */
export function playSettings(cue: Cue, cueOffset: Seconds = 0 as Seconds): Args {
  const args: Args = { volume: (cue.settings?.volume ?? 100) / 100 };
  put(args, 'pan', cue.settings?.pan);
  put(args, 'isEnabled', cue.isEnabled);
  return fadeArgs(cue, cueOffset, filterArgs(cue, args));
}

/**
 * `play_audio` for an audio cue, starting `offset` into the media item and
 * `cueOffset` into the cue, and lasting `duration`.
 */
export function playAudioArgs(deviceId: DeviceId, item: MediaItem, cue: Cue, offset: Seconds, duration: Seconds, cueOffset: Seconds = 0 as Seconds): Args {
  return { deviceId, filePath: item.path, sessionId: cue.id, offsetSecs: offset, durationSecs: duration, ...playSettings(cue, cueOffset) };
}

/** `stop_all_audio`: with the patch's stop fade when it is longer than 0. */
export function stopAllArgs(doc: ShowDocument): Args {
  const fade = doc.audioConfig.stopFadeSeconds;
  return fade !== undefined && fade > 0 ? { fade: Math.min(fade, MAX_FADE_SECS) } : {};
}

/**
 * `update_audio_settings` with the cue's complete settings: the core replaces
 * every live setting, an absent one meaning its neutral value.
 */
export function updateSettingsArgs(cue: Cue): Args {
  const args: Args = { sessionId: cue.id };
  if (cue.settings?.volume !== undefined) args.volume = cue.settings.volume / 100;
  put(args, 'pan', cue.settings?.pan);
  args.isEnabled = cue.isEnabled !== false;
  return filterArgs(cue, args);
}

export function oscMessageArgs(out: OutputSelection, data: OscMessageData): Args {
  return { host: out.oscHost, port: out.oscPort, address: data.address, args: data.args ?? [] };
}

// --- UI broadcast events -------------------------------------------------------

export const PLAYHEAD_EVENT = 'orbelune:playhead';
export const METER_EVENT = 'orbelune:meter';

/** Dispatches a UI broadcast event; any view of the window may listen. */
export type Broadcast = (name: string, detail: number) => void;

export const windowBroadcast: Broadcast = (name, detail) => {
  if (typeof window !== 'undefined') window.dispatchEvent(new CustomEvent(name, { detail }));
};

/** Listens to a UI broadcast event of the window; the returned function stops listening. */
export function listenBroadcast(name: string, handler: (detail: number) => void, target: EventTarget = window): () => void {
  const listener = (ev: Event) => handler((ev as CustomEvent<number>).detail);
  target.addEventListener(name, listener);
  return () => target.removeEventListener(name, listener);
}
