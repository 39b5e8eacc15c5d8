// The cue edits of the timeline as plain functions over a scene's cue array:
// placing a library item, moving, trimming, enabling and deleting. Each
// returns the new array that the editor writes with updateSceneCues.
import { lowestFreeLayer, seconds, type Cue, type CueType, type MediaItem } from '../../model';
import type { SnapResult } from './snapping';

/** Trimming never makes a cue shorter than this. */
export const MIN_CUE_DURATION = 0.005;

/** What a library drag hands to the timeline. */
export interface LibraryDragItem {
  readonly itemId: string;
  readonly name: string;
  readonly cueType: CueType;
  readonly defaultDuration: number;
}

const finiteOr = (n: number | undefined, fallback: number) => (n !== undefined && Number.isFinite(n) ? n : fallback);

/** A new cue for a dropped item: at the drop time (never before 0), on the lowest free row of its track. */
export function placeCue(cues: readonly Cue[], drag: LibraryDragItem, dropTime: number, id: string): Cue[] {
  const start = seconds(Math.max(0, dropTime));
  const duration = seconds(drag.defaultDuration);
  const cue: Cue = {
    id,
    mediaId: drag.itemId,
    type: drag.cueType,
    startTimeSeconds: start,
    durationSeconds: duration,
    trackLayer: lowestFreeLayer(cues, drag.cueType, start, duration),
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
export function moveCue(cues: readonly Cue[], cueId: string, start: number): Cue[] {
  const cue = cues.find((c) => c.id === cueId);
  if (!cue) return cues.slice();
  const s = seconds(start);
  const layer = lowestFreeLayer(cues, cue.type, s, cue.durationSeconds, cueId);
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
export function applyTrim(cues: readonly Cue[], cueId: string, edge: TrimEdge, r: TrimResult): Cue[] {
  return cues.map((c) => {
    if (c.id !== cueId) return c;
    const next: Cue = { ...c, startTimeSeconds: seconds(r.start), durationSeconds: seconds(r.duration) };
    return edge === 'left' || c.mediaOffsetSeconds !== undefined ? { ...next, mediaOffsetSeconds: seconds(r.offset) } : next;
  });
}

export function removeCue(cues: readonly Cue[], cueId: string): Cue[] {
  return cues.filter((c) => c.id !== cueId);
}

/** Flips isEnabled between false and true. */
export function toggleCueEnabled(cues: readonly Cue[], cueId: string): Cue[] {
  return cues.map((c) => (c.id === cueId ? { ...c, isEnabled: c.isEnabled === false } : c));
}
