// The cue edits of the timeline as plain functions over a scene's cue array:
// placing a library item, moving, trimming, enabling and deleting. The
// document actions (actions.ts) are built on them; the gesture helpers
// (movedStart, trimPress, trimCue) tell the timeline where a dragged cue
// would go before anything is written.
import { lowestFreeLayer } from './queries';
import { removeById, replaceById } from './replaceRecords';
import type { Cue, CueSettings, CueType, MediaItem } from './records';
import { seconds } from './units';

/** A snapped time, and whether a snap target matched. */
export interface SnapResult {
  readonly time: number;
  readonly matched: boolean;
}

/** Trimming never makes a cue shorter than this. */
export const MIN_CUE_DURATION = 0.005;

/** A new cue for a library item: which item, its cue type and how long the cue starts out. */
export interface NewCue {
  readonly id: string;
  readonly mediaId: string;
  readonly type: CueType;
  readonly duration: number;
}

const finiteOr = (n: number | undefined, fallback: number) => (n !== undefined && Number.isFinite(n) ? n : fallback);

/** A new cue for a dropped item: at the drop time (never before 0), on the lowest free row of its track. */
export function placeCue(cues: readonly Cue[], item: NewCue, dropTime: number): Cue[] {
  const start = seconds(Math.max(0, finiteOr(dropTime, 0)));
  const duration = seconds(item.duration);
  const cue: Cue = {
    id: item.id,
    mediaId: item.mediaId,
    type: item.type,
    startTimeSeconds: start,
    durationSeconds: duration,
    trackLayer: lowestFreeLayer(cues, item.type, start, duration),
  };
  return [...cues, cue];
}

export type Snapper = (t: number) => SnapResult;

export interface MoveResult {
  readonly start: number;
  /** The snapped time to draw a snap line at, when a snap matched. */
  readonly snapLine: number | null;
}

/** The start of a moved cue: the start at the press plus the travel, at least 0, snapped. */
export function movedStart(startAtPress: number, travelSeconds: number, snap: Snapper): MoveResult {
  const raw = Math.max(0, finiteOr(startAtPress, 0) + travelSeconds);
  const r = snap(raw);
  return { start: Math.max(0, r.time), snapLine: r.matched ? r.time : null };
}

/** Writes the new start; the cue moves to the lowest row where it overlaps nothing of its type. */
export function moveCue(cues: readonly Cue[], cueId: string, start: number): readonly Cue[] {
  const cue = cues.find((c) => c.id === cueId);
  if (!cue) return cues;
  const s = seconds(Math.max(0, finiteOr(start, 0)));
  const layer = lowestFreeLayer(cues, cue.type, s, cue.durationSeconds, cueId);
  if (s === cue.startTimeSeconds && layer === cue.trackLayer) return cues;
  return cues.map((c) => (c.id === cueId ? { ...c, startTimeSeconds: s, trackLayer: layer } : c));
}

export type TrimEdge = 'left' | 'right';

/** The cue at the press of a trim grip. */
export interface TrimPress {
  readonly edge: TrimEdge;
  readonly start: number;
  readonly duration: number;
  readonly offset: number;
  /** The media item's duration, or the cue's when the item is missing or has none. */
  readonly source: number;
}

export interface TrimResult {
  readonly start: number;
  readonly duration: number;
  readonly offset: number;
  readonly snapLine: number | null;
}

/** The source duration a right trim may reach. */
export function sourceDuration(cue: Cue, item: MediaItem | undefined): number {
  const own = item && 'duration' in item ? item.duration : undefined;
  return own && Number.isFinite(own) && own > 0 ? own : finiteOr(cue.durationSeconds, 0);
}

export function trimPress(cue: Cue, item: MediaItem | undefined, edge: TrimEdge): TrimPress {
  return {
    edge,
    start: finiteOr(cue.startTimeSeconds, 0),
    duration: finiteOr(cue.durationSeconds, 0),
    offset: finiteOr(cue.mediaOffsetSeconds, 0),
    source: sourceDuration(cue, item),
  };
}

/**
 * Left grip: travel d within [-offset, duration - 0.005], so the edge never
 * reaches before the media's start and the cue never gets shorter than
 * 0.005 s. Right grip: within [-duration + 0.005, source - offset - duration],
 * so it never runs past the media's end. A snap is taken only when it keeps d
 * in range. When old data leaves no valid range, the grip changes nothing.
 */
export function trimCue(press: TrimPress, travelSeconds: number, snap: Snapper): TrimResult {
  const { start: s, duration: D, offset: o, source: S } = press;
  const left = press.edge === 'left';
  const lo = left ? -o : -D + MIN_CUE_DURATION;
  const hi = left ? D - MIN_CUE_DURATION : S - o - D;
  let d = 0;
  let snapLine: number | null = null;
  if (lo <= hi) {
    d = Math.min(hi, Math.max(lo, Number.isFinite(travelSeconds) ? travelSeconds : 0));
    const edgeAtPress = left ? s : s + D;
    const r = snap(edgeAtPress + d);
    const snapped = r.time - edgeAtPress;
    if (r.matched && snapped >= lo && snapped <= hi) {
      d = snapped;
      snapLine = r.time;
    }
  }
  return left
    ? { start: s + d, duration: D - d, offset: o + d, snapLine }
    : { start: s, duration: D + d, offset: o, snapLine };
}

/** Writes a trim; the row stays, and a cue without an offset keeps none after a right trim. */
/** The span a trim writes. */
export type TrimSpan = Pick<TrimResult, 'start' | 'duration' | 'offset'>;

/** Writes a trim; the row stays, and a cue without an offset keeps none after a right trim. */
export function applyTrim(cues: readonly Cue[], cueId: string, edge: TrimEdge, r: TrimSpan): readonly Cue[] {
  return replaceById(cues, cueId, (c) => {
    if (c.startTimeSeconds === r.start && c.durationSeconds === r.duration && (c.mediaOffsetSeconds ?? 0) === r.offset) return c;
    const next: Cue = { ...c, startTimeSeconds: seconds(r.start), durationSeconds: seconds(r.duration) };
    return edge === 'left' || c.mediaOffsetSeconds !== undefined ? { ...next, mediaOffsetSeconds: seconds(r.offset) } : next;
  });
}

export function removeCue(cues: readonly Cue[], cueId: string): readonly Cue[] {
  return removeById(cues, cueId);
}

/** Sets isEnabled (true or false, written either way once the cue was switched). */
export function setCueEnabled(cues: readonly Cue[], cueId: string, enabled: boolean): readonly Cue[] {
  return replaceById(cues, cueId, (c) => ((c.isEnabled !== false) === enabled ? c : { ...c, isEnabled: enabled }));
}

/** Merges a settings change into the cue, creating its settings. */
export function changeCueSettings(cues: readonly Cue[], cueId: string, change: Partial<CueSettings>): readonly Cue[] {
  return replaceById(cues, cueId, (c) => {
    const settings = c.settings ?? {};
    const keys = Object.keys(change) as (keyof CueSettings)[];
    if (c.settings && keys.every((k) => Object.is(settings[k], change[k]) && k in settings)) return c;
    return { ...c, settings: { ...settings, ...change } };
  });
}
