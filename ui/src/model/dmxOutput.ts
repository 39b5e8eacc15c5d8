// The editor player's DMX output: sample the scene's DMX cues at a time, merge
// them highest-level-wins into one universe, and send it at most every 22 ms,
// holding the last look or fading to black where no cue is active.
import { createStore } from 'zustand/vanilla';
import { errorText } from '../bridge/answer';
import { targetKey, type DmxTarget } from './networkDmx';
import { COMMANDS, type CommandSink } from './playback';
import { DMX_CHANNELS, type Cue, type DmxLevels, type DmxSequenceFrame, type EmptyTimelineBehavior, type MediaItem } from './records';
import { cuesAround, isCueEnabled } from './queries';
import type { Milliseconds, Seconds } from './units';

export const DMX_SEND_INTERVAL_MS = 22;

/** A level table made ready for merging: parallel arrays of channel and level. */
interface Levels {
  readonly channels: Uint16Array;
  readonly levels: Uint8Array;
}

// Documents are replaced, not changed, so the prepared forms can be cached by record.
const levelCache = new WeakMap<DmxLevels, Levels>();
const sequenceCache = new WeakMap<readonly DmxSequenceFrame[], Sequence>();
const NO_LEVELS: Levels = { channels: new Uint16Array(0), levels: new Uint8Array(0) };

/** A channel's key in a level table: "0" to "511", nothing else ("4a", "04", "-1" are not channels). */
export function channelOfKey(name: string): number | null {
  const channel = Number(name);
  return Number.isInteger(channel) && channel >= 0 && channel < DMX_CHANNELS && String(channel) === name ? channel : null;
}

/** A level table as it may come (from an old or foreign file): what is not a channel's level is left out. */
function prepareLevels(vals: unknown): Levels {
  if (vals === null || typeof vals !== 'object') return NO_LEVELS;
  const table = vals as Record<string, unknown>;
  let prepared = levelCache.get(table as DmxLevels);
  if (prepared) return prepared;
  const channels: number[] = [];
  const levels: number[] = [];
  for (const name in table) {
    if (!Object.hasOwn(table, name)) continue;
    const channel = channelOfKey(name);
    const level = table[name];
    if (channel === null || typeof level !== 'number' || !Number.isFinite(level)) continue;
    channels.push(channel);
    levels.push(Math.min(255, Math.max(0, Math.trunc(level))));
  }
  prepared = { channels: Uint16Array.from(channels), levels: Uint8Array.from(levels) };
  levelCache.set(table as DmxLevels, prepared);
  return prepared;
}

/** A sequence's usable frames in time order: their times, and where each is in the stored list. */
interface Sequence {
  readonly times: Float64Array;
  readonly order: Uint32Array;
}

/**
 * Frames that are not objects or have no finite time are left out; frames
 * out of time order (a file the reader did not check) are played in time
 * order, the stored order breaking ties.
 */
function sequenceOf(frames: readonly DmxSequenceFrame[]): Sequence {
  let seq = sequenceCache.get(frames);
  if (seq) return seq;
  const usable: number[] = [];
  let sorted = true;
  for (let i = 0; i < frames.length; i++) {
    const f = frames[i] as unknown;
    const t = f !== null && typeof f === 'object' ? (f as { timeMs?: unknown }).timeMs : undefined;
    if (typeof t !== 'number' || !Number.isFinite(t)) continue;
    if (usable.length && t < frames[usable[usable.length - 1]].timeMs) sorted = false;
    usable.push(i);
  }
  if (!sorted) usable.sort((a, b) => frames[a].timeMs - frames[b].timeMs || a - b);
  seq = { times: Float64Array.from(usable, (i) => frames[i].timeMs), order: Uint32Array.from(usable) };
  sequenceCache.set(frames, seq);
  return seq;
}

/**
 * The index of the frame to show at `p` ms: the one at exactly p, else the
 * nearer of the frames around p (the earlier one on a tie); levels are held,
 * never interpolated.
 */
export function sequenceFrameIndex(times: ArrayLike<number>, p: number): number {
  const n = times.length;
  let lo = 0;
  let hi = n;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (times[mid] < p) lo = mid + 1;
    else hi = mid;
  }
  if (lo < n && times[lo] === p) return lo;
  const after = lo < n ? lo : n - 1;
  const before = lo > 0 ? lo - 1 : 0;
  return Math.abs(p - times[before]) <= Math.abs(times[after] - p) ? before : after;
}

/** The levels a DMX item gives `position` ms into it, or null when it has none. */
function itemLevels(item: MediaItem, positionMs: number): Levels | null {
  if (item.type === 'dmx_static') return item.dmxStaticValues ? prepareLevels(item.dmxStaticValues) : null;
  if (item.type === 'dmx_sequence') {
    const frames = item.dmxSequenceData;
    if (!Array.isArray(frames)) return null;
    const { times, order } = sequenceOf(frames);
    if (times.length === 0) return null;
    const frame = frames[order[sequenceFrameIndex(times, positionMs)]];
    return frame.vals ? prepareLevels(frame.vals) : null;
  }
  return null;
}

/**
 * The levels one DMX cue shows at timeline time `t` (both ends of the cue
 * included), written into `out` (cleared first); all zeros outside the cue
 * or without levels. The inspector's signal matrix draws these.
 */
export function cueLevelsAt(out: Uint8Array, cue: Cue, item: MediaItem | undefined, t: number): Uint8Array {
  out.fill(0);
  const start = cue.startTimeSeconds;
  if (!item || !(t >= start && t <= start + cue.durationSeconds)) return out;
  const levels = itemLevels(item, (t - start + (cue.mediaOffsetSeconds ?? 0)) * 1000);
  if (levels) for (let i = 0; i < levels.channels.length; i++) out[levels.channels[i]] = levels.levels[i];
  return out;
}

/**
 * Merges the DMX cues active at `t` into `out` (cleared first); true when at
 * least one cue gave a frame.
 */
export function mergeDmxCues(out: Uint8Array, cues: readonly Cue[], media: ReadonlyMap<string, MediaItem>, t: Seconds): boolean {
  out.fill(0);
  return addDmxCues(out, cues, media, t);
}

/** Like mergeDmxCues, onto what `out` already holds (several runs into one universe). */
export function addDmxCues(out: Uint8Array, cues: readonly Cue[], media: ReadonlyMap<string, MediaItem>, t: Seconds): boolean {
  let anyActive = false;
  // Only the cues around t, by the same index the players use.
  for (const at of cuesAround(cues, t)) {
    const cue = cues[at];
    if (cue.type !== 'dmx' || !isCueEnabled(cue)) continue;
    const start = cue.startTimeSeconds;
    if (t < start || t >= start + cue.durationSeconds) continue;
    const item = media.get(cue.mediaId);
    if (!item) continue;
    const levels = itemLevels(item, (t - start + (cue.mediaOffsetSeconds ?? 0)) * 1000);
    if (!levels) continue;
    anyActive = true;
    const { channels, levels: values } = levels;
    for (let i = 0; i < channels.length; i++) {
      const ch = channels[i];
      if (values[i] > out[ch]) out[ch] = values[i];
    }
  }
  return anyActive;
}

export interface DmxInput {
  readonly device: DmxTarget | null;
  /** Fills the frame (cleared first) with what is active now; true when anything was. */
  readonly sample: (out: Uint8Array) => boolean;
  readonly behavior: EmptyTimelineBehavior | string;
  readonly fadeTime: Seconds;
}

/** The per-player DMX state: last send, last non-empty frame, the running fade. */
export class DmxOutput {
  private lastSendAt = -Infinity;
  private readonly merged = new Uint8Array(DMX_CHANNELS);
  private readonly lastNonEmpty = new Uint8Array(DMX_CHANNELS);
  private readonly fadeSource = new Uint8Array(DMX_CHANNELS);
  private readonly out = new Uint8Array(DMX_CHANNELS);
  private fadeStart: number | null = null;

  constructor(private readonly sink: CommandSink) {}

  /**
   * Computes the frame and sends it when it is due (or `forced`). Returns the
   * levels sent, or null when nothing was sent.
   */
  update(forced: boolean, input: DmxInput, now: Milliseconds): Uint8Array | null {
    if (!input.device) return null;
    if (!forced && now - this.lastSendAt < DMX_SEND_INTERVAL_MS) return null;

    this.merged.fill(0);
    const anyActive = input.sample(this.merged);
    if (anyActive) {
      this.lastNonEmpty.set(this.merged);
      this.fadeStart = null;
    }
    if (!forced && !(now - this.lastSendAt > DMX_SEND_INTERVAL_MS)) return null;
    this.lastSendAt = now;

    const out = this.out;
    if (anyActive) {
      out.set(this.merged);
    } else if (input.behavior === 'blackout') {
      if (input.fadeTime <= 0 || forced) {
        out.fill(0);
      } else {
        if (this.fadeStart === null) {
          this.fadeStart = now;
          this.fadeSource.set(this.lastNonEmpty);
        }
        const progress = Math.min(1, (now - this.fadeStart) / 1000 / input.fadeTime);
        if (progress >= 1) out.fill(0);
        else for (let i = 0; i < DMX_CHANNELS; i++) out[i] = Math.max(0, Math.floor(this.fadeSource[i] * (1 - progress)));
      }
    } else {
      out.set(this.lastNonEmpty);
    }
    sendDmxFrame(this.sink, input.device, out);
    return out;
  }

  /** Whether a blackout fade is still on its way down. */
  fadingAt(now: Milliseconds, fadeTime: Seconds): boolean {
    return this.fadeStart !== null && now - this.fadeStart < fadeTime * 1000;
  }

  /** 512 zeros to the device, if one is set (the editor closes, the recorder opens). */
  blackout(device: DmxTarget | null): void {
    if (device) sendDmxFrame(this.sink, device, new Uint8Array(DMX_CHANNELS));
  }
}

/**
 * How the lighting output last answered, in this window: the target (by
 * targetKey) and its error, or null once a frame went out. Patch setup shows
 * it in the output's slot; the show carries on either way.
 */
export interface DmxOutputStatus {
  readonly key: string | null;
  readonly error: string | null;
}
export const dmxOutputStatus = createStore<DmxOutputStatus>(() => ({ key: null, error: null }));

export const DMX_SEND_FAILED = `${COMMANDS.sendDmx} failed:`;

/** Sends one frame without waiting; its answer becomes the output's status (a failure also goes to the console). */
export function sendDmxFrame(sink: CommandSink, target: DmxTarget, levels: ArrayLike<number>): void {
  const key = targetKey(target);
  const args: Record<string, unknown> = { sourceId: target.sourceId, universe: target.universe, data: Array.from(levels) };
  if (target.network) args.network = target.network;
  const settle = (error: string | null) => {
    const now = dmxOutputStatus.getState();
    if (now.key !== key || now.error !== error) dmxOutputStatus.setState({ key, error });
  };
  const failed = (err: unknown) => {
    const text = errorText(err);
    console.error(DMX_SEND_FAILED, text);
    settle(text);
  };
  try {
    const pending = sink(COMMANDS.sendDmx, args);
    if (pending && typeof pending.then === 'function') pending.then(() => settle(null), failed);
    else settle(null);
  } catch (err) {
    failed(err);
  }
}
