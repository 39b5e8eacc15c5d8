import { describe, expect, it } from 'vitest';
import type { Cue, SnappingConfig } from '../../model';
import { cue } from '../../test/model';
import { nearestGridTime, snapTime, type SnapContext } from './snapping';

const ALL_ON: SnappingConfig = { time: true, same: true, others: true, playhead: true };
const ONLY = (flag: keyof SnappingConfig): SnappingConfig => ({ [flag]: true });

function ctx(fields: Partial<SnapContext> = {}): SnapContext {
  return { cues: [], snapping: ALL_ON, pixelsPerSecond: 100, gridStep: 1, playhead: 0, ...fields };
}

describe('snapping', () => {
  it('snaps within 10 pixels: 0.1 s at zoom 1', () => {
    const c = ctx({ snapping: ONLY('time') });
    expect(snapTime(3.08, 'audio', c)).toEqual({ time: 3, matched: true });
    expect(snapTime(3.12, 'audio', c)).toEqual({ time: 3.12, matched: false });
    // Exactly 10 pixels away is not within the threshold.
    expect(snapTime(3.1, 'audio', c).matched).toBe(false);
    // At zoom 2 the same 10 pixels are 0.05 s.
    expect(snapTime(3.06, 'audio', { ...c, pixelsPerSecond: 200, gridStep: 0.5 }).matched).toBe(false);
  });

  it('lands exactly where released with every flag off', () => {
    const c = ctx({ snapping: {}, cues: [cue({ start: 2, duration: 1 })], playhead: 4 });
    expect(snapTime(2.99, 'audio', c)).toEqual({ time: 2.99, matched: false });
    expect(snapTime(4.01, 'audio', c)).toEqual({ time: 4.01, matched: false });
  });

  it('takes a later candidate only when it is strictly nearer', () => {
    // The grid (3) is 0.05 away; the playhead (3.07) is 0.02 away and wins.
    expect(snapTime(3.05, 'audio', ctx({ playhead: 3.07 })).time).toBe(3.07);
    // The playhead is exactly as near as the grid: the grid, taken first, stays.
    expect(snapTime(3.05, 'audio', ctx({ playhead: 3.1 })).time).toBe(3);
    // A cue's end beats the grid when nearer; its start is tried before its end.
    const cues = [cue({ type: 'audio', start: 1.98, duration: 1.04 })]; // ends at 3.02
    expect(snapTime(3.03, 'audio', ctx({ cues })).time).toBeCloseTo(3.02, 9);
  });

  it('uses Snap To Same for cues of the type and Snap To Others for the rest', () => {
    const cues: Cue[] = [cue({ id: 'a', type: 'audio', start: 5.03, duration: 2 }), cue({ id: 'd', type: 'dmx', start: 8.04, duration: 1 })];
    const same = ctx({ cues, snapping: ONLY('same') });
    expect(snapTime(5, 'audio', same).time).toBe(5.03);
    expect(snapTime(8, 'audio', same).matched).toBe(false);
    const others = ctx({ cues, snapping: ONLY('others') });
    expect(snapTime(5, 'audio', others).matched).toBe(false);
    expect(snapTime(8, 'audio', others).time).toBe(8.04);
  });

  it('leaves out the cue being dragged', () => {
    const cues = [cue({ id: 'self', start: 5.03, duration: 2 })];
    expect(snapTime(5, 'audio', ctx({ cues, snapping: ONLY('same') }), 'self').matched).toBe(false);
  });

  it('rounds grid halves up and keeps tenths clean', () => {
    expect(nearestGridTime(2.5, 1)).toBe(3);
    expect(nearestGridTime(-0.5, 1)).toBe(0);
    expect(nearestGridTime(0.35, 0.1)).toBe(0.4);
    expect(nearestGridTime(0.3, 0.1)).toBe(0.3);
    expect(nearestGridTime(0.75, 0.5)).toBe(1);
  });

  it('ignores cues with broken times', () => {
    const cues = [cue({ start: Number.NaN, duration: 1 })];
    expect(snapTime(0.5, 'audio', ctx({ cues, snapping: ONLY('same') }))).toEqual({ time: 0.5, matched: false });
  });
});
