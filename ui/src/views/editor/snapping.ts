// Snapping a dragged time to the grid, the playhead and the edges of other
// cues, within 10 pixels.
import type { Cue, CueType, SnappingConfig } from '../../model';
import { SNAP_THRESHOLD_PX } from './geometry';

export interface SnapContext {
  readonly cues: readonly Cue[];
  readonly snapping: SnappingConfig;
  readonly pixelsPerSecond: number;
  readonly gridStep: number;
  readonly playhead: number;
}

export interface SnapResult {
  readonly time: number;
  readonly matched: boolean;
}

/** The nearest multiple of `step`, halves rounded up, without float noise. */
export function nearestGridTime(t: number, step: number): number {
  const k = Math.floor(Math.round((t / step) * 1e9) / 1e9 + 0.5);
  return Math.round(k * step * 1e9) / 1e9;
}

/**
 * Snaps `t` for a cue of `type`. Candidates in order: grid, playhead, then
 * every other cue's start and end; each is taken only when it is strictly
 * nearer than the best so far, and the last one taken wins.
 */
export function snapTime(t: number, type: CueType | string, ctx: SnapContext, excludeCueId?: string): SnapResult {
  const on = (flag: keyof SnappingConfig) => ctx.snapping[flag] === true;
  let best = SNAP_THRESHOLD_PX / ctx.pixelsPerSecond;
  let time = t;
  let matched = false;
  const consider = (candidate: number) => {
    if (!Number.isFinite(candidate)) return;
    const distance = Math.abs(candidate - t);
    if (distance < best) {
      best = distance;
      time = candidate;
      matched = true;
    }
  };
  if (on('time')) consider(nearestGridTime(t, ctx.gridStep));
  if (on('playhead')) consider(ctx.playhead);
  const same = on('same');
  const others = on('others');
  if (same || others) {
    for (const cue of ctx.cues) {
      if (cue.id === excludeCueId) continue;
      if (cue.type === type ? !same : !others) continue;
      consider(cue.startTimeSeconds);
      consider(cue.startTimeSeconds + cue.durationSeconds);
    }
  }
  return { time, matched };
}
