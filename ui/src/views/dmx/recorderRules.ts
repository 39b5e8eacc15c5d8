// The DMX recorder's rules, apart from its dialog: how a take grows and
// stops at a perfect loop, which channels a take includes, what the grid's
// selection does, and what each save hands to the library.
import { DMX_CHANNELS, ms, sequenceFrameIndex, type DmxLevels, type DmxSequenceFrame } from '../../model';

/** What the DMX recorder hands over when it saves. */
export interface DmxRecording {
  readonly id: string;
  readonly name: string;
  readonly isStatic: boolean;
  readonly frames: readonly DmxSequenceFrame[];
  readonly activeChannels: readonly number[];
  readonly staticValues: DmxLevels;
}

/** The recorder sends a snapshot every 22 ms; a take counts its frames at 44 a second, whatever their arrival times. */
export const FRAME_MS = 1000 / 44;
/** A perfect loop is looked for once the take holds more than this many frames... */
export const LOOP_MIN_FRAMES = 50;
/** ...by comparing its first frames with as many last ones. */
export const LOOP_COMPARE_FRAMES = 10;
/**
 * A take holds at most 30 minutes (79 200 frames, about 40 MB): longer
 * lighting loops are not recorded by hand, and an unbounded take would grow
 * until the machine gives out. The dialog stops the recording there and says so.
 */
export const MAX_TAKE_FRAMES = 44 * 60 * 30;
export const TAKE_FULL_TEXT = 'Recording stopped: a take holds at most 30 minutes.';

export interface TakeFrame {
  readonly timeMs: number;
  readonly data: Uint8Array;
}

/** mm:ss.cc: minutes, seconds and hundredths, two digits each. */
export function formatClock(timeMs: number): string {
  const t = Math.max(0, Number.isFinite(timeMs) ? timeMs : 0);
  const two = (n: number) => String(Math.floor(n)).padStart(2, '0');
  return `${two(t / 60000)}:${two((t % 60000) / 1000)}.${two((t % 1000) / 10)}`;
}

/** An event's 512 levels, written into `out`: values outside 0–255 clamped, missing or broken ones 0. */
export function readLevels(data: ArrayLike<unknown>, out = new Uint8Array(DMX_CHANNELS)): Uint8Array {
  for (let i = 0; i < DMX_CHANNELS; i++) {
    const v = i < data.length ? Number(data[i]) : 0;
    out[i] = Number.isFinite(v) ? Math.min(255, Math.max(0, Math.trunc(v))) : 0;
  }
  return out;
}

/** The take's next frame from an event's levels. */
export function takeFrame(index: number, data: ArrayLike<unknown>): TakeFrame {
  return { timeMs: index * FRAME_MS, data: readLevels(data) };
}

function sameLevels(a: Uint8Array, b: Uint8Array): boolean {
  for (let i = 0; i < a.length; i++) if (a[i] !== b[i]) return false;
  return true;
}

/**
 * Whether the take has come round to its start: with more than 50 frames,
 * the first 10 equal the last 10 pairwise. The caller then drops those last
 * 10, so the take replays as a seamless loop.
 */
export function isPerfectLoop(frames: readonly TakeFrame[]): boolean {
  const n = frames.length;
  if (n <= LOOP_MIN_FRAMES) return false;
  for (let i = 0; i < LOOP_COMPARE_FRAMES; i++) if (!sameLevels(frames[i].data, frames[n - LOOP_COMPARE_FRAMES + i].data)) return false;
  return true;
}

/** Every channel that is non-zero in at least one frame, ascending: what a stopped take includes. */
export function channelsInTake(frames: readonly TakeFrame[]): number[] {
  const seen = new Uint8Array(DMX_CHANNELS);
  for (const f of frames) for (let ch = 0; ch < DMX_CHANNELS; ch++) if (f.data[ch] !== 0) seen[ch] = 1;
  const out: number[] = [];
  for (let ch = 0; ch < DMX_CHANNELS; ch++) if (seen[ch]) out.push(ch);
  return out;
}

/** The frame shown at a review position: the last one at or before it, the first when there is none. */
export function frameAt(frames: readonly TakeFrame[], positionMs: number): TakeFrame | null {
  if (frames.length === 0) return null;
  let lo = 0;
  let hi = frames.length;
  while (lo < hi) {
    const mid = (lo + hi) >>> 1;
    if (frames[mid].timeMs <= positionMs) lo = mid + 1;
    else hi = mid;
  }
  return frames[Math.max(0, lo - 1)];
}

export interface GridSelection {
  readonly selected: ReadonlySet<number>;
  readonly focus: number;
}

/**
 * A press on a monitor cell: alone it selects just that channel; with Shift
 * it adds every channel from the focus to it (either way); with Ctrl or Cmd it
 * toggles it. The focus moves to the pressed channel in every case.
 */
export function pressCell(now: GridSelection, channel: number, keys: { shift?: boolean; toggle?: boolean }): GridSelection {
  if (keys.shift) {
    const selected = new Set(now.selected);
    const [from, to] = now.focus <= channel ? [now.focus, channel] : [channel, now.focus];
    for (let ch = from; ch <= to; ch++) selected.add(ch);
    return { selected, focus: channel };
  }
  if (keys.toggle) {
    const selected = new Set(now.selected);
    if (selected.has(channel)) selected.delete(channel);
    else selected.add(channel);
    return { selected, focus: channel };
  }
  return { selected: new Set([channel]), focus: channel };
}

export const CONTEXT_LABELS = {
  add: 'Add Channel to Recording',
  remove: 'Remove Channel from Recording',
  addMany: 'Add Channels to Recording',
  removeMany: 'Remove Channels from Recording',
} as const;

/** What the context menu acts on: the whole selection when the pressed channel is in it, else that channel alone. */
export function contextTargets(selected: ReadonlySet<number>, clicked: number): { channels: number[]; add: string; remove: string } {
  const channels = selected.has(clicked) ? [...selected] : [clicked];
  const many = channels.length > 1;
  return { channels, add: many ? CONTEXT_LABELS.addMany : CONTEXT_LABELS.add, remove: many ? CONTEXT_LABELS.removeMany : CONTEXT_LABELS.remove };
}

/** Adds channels to the included set at its end, keeping the order in which they came. */
export function includeChannels(included: readonly number[], channels: readonly number[]): number[] {
  const out = [...included];
  for (const ch of channels) if (!out.includes(ch)) out.push(ch);
  return out;
}

export function excludeChannels(included: readonly number[], channels: readonly number[]): number[] {
  const drop = new Set(channels);
  return included.filter((ch) => !drop.has(ch));
}

/**
 * The included channels' levels of one frame. Channel numbers are array
 * indices to the engine: copying a template that already holds every key
 * makes each frame's table in one allocation, which keeps saving a long take
 * of a full universe (millions of levels) quick.
 */
function levelsOf(data: Uint8Array, included: readonly number[], template: DmxLevels = levelTemplate(included)): DmxLevels {
  const vals: Record<number, number> = { ...template };
  for (let i = 0; i < included.length; i++) vals[included[i]] = data[included[i]];
  return vals;
}

function levelTemplate(included: readonly number[]): DmxLevels {
  const keys: Record<number, number> = {};
  for (const ch of included) keys[ch] = 0;
  return keys;
}

/** "Save as Static Cue": the included channels' levels in the frame nearest the review position. */
export function staticRecording(name: string, included: readonly number[], frames: readonly TakeFrame[], positionMs: number, now = Date.now()): DmxRecording {
  const times = frames.map((f) => f.timeMs);
  const frame = frames.length ? frames[sequenceFrameIndex(times, positionMs)] : null;
  const id = `dmx-stat-${now}`;
  return {
    id,
    name: `${name} (Static)`,
    isStatic: true,
    frames: [],
    activeChannels: [...included],
    staticValues: frame ? levelsOf(frame.data, included) : {},
  };
}

/** "Save as Dynamic Cue": every frame, with the included channels' levels. */
export function sequenceRecording(name: string, included: readonly number[], frames: readonly TakeFrame[], now = Date.now()): DmxRecording {
  const id = `dmx-seq-${now}`;
  const template = levelTemplate(included);
  const seq: DmxSequenceFrame[] = frames.map((f) => ({ timeMs: ms(f.timeMs), vals: levelsOf(f.data, included, template) }));
  return { id, name, isStatic: false, frames: seq, activeChannels: [...included], staticValues: {} };
}

/**
 * One accepted event while recording: the frame is appended; with auto-stop
 * a perfect loop drops the repeated last frames and ends the take, and a take
 * that reaches its limit ends too. Changes `frames` in place (a take is the
 * dialog's own working buffer, never shared).
 */
export function recordFrame(frames: TakeFrame[], data: ArrayLike<number>, autoStop: boolean): 'recording' | 'loop' | 'full' {
  frames.push(takeFrame(frames.length, data));
  if (autoStop && isPerfectLoop(frames)) {
    frames.length -= LOOP_COMPARE_FRAMES;
    return 'loop';
  }
  return frames.length >= MAX_TAKE_FRAMES ? 'full' : 'recording';
}

export const OFFLINE_SUFFIX = ' (not connected)';
const SERIAL_PREFIX = 'serial-';

export interface RecorderSource {
  readonly id: string;
  readonly name: string;
  /** False for a patched input that discovery does not list now (unplugged, or a port it does not scan). */
  readonly connected: boolean;
}

/**
 * The recorder's sources: the patch's DMX inputs that discovery lists, in its
 * order and by its names; then the patched inputs it does not list, in patch
 * order, named by their port and marked as not connected. Such an input can
 * still be recorded: the core opens it by path (and streams its generated
 * pattern when the port cannot be opened).
 */
export function recorderSources(devices: readonly { id: string; name: string; connected?: boolean }[], inputs: readonly unknown[]): RecorderSource[] {
  const wanted = new Set(inputs.filter((id): id is string => typeof id === 'string' && id.length > 0));
  const out: RecorderSource[] = [];
  for (const d of devices) {
    if (!wanted.has(d.id)) continue;
    wanted.delete(d.id);
    out.push({ id: d.id, name: d.name, connected: d.connected !== false });
  }
  for (const id of wanted) out.push({ id, name: id.startsWith(SERIAL_PREFIX) ? id.slice(SERIAL_PREFIX.length) : id, connected: false });
  return out;
}

/** What the source list shows for a source. */
export const sourceLabel = (s: RecorderSource) => (s.connected ? s.name : `${s.name}${OFFLINE_SUFFIX}`);
