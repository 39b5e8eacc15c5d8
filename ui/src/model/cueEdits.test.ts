import type { Cue } from './records';
import { describe, expect, it } from 'vitest';
import { cue } from '../test/model';
import { applyTrim, changeCueSettings, moveCue, movedStart, placeCue, removeCue, setCueEnabled, trimCue, type NewCue, type SnapResult, type TrimPress } from './cueEdits';

const noSnap = (t: number): SnapResult => ({ time: t, matched: false });
const snapTo = (target: number) => (t: number): SnapResult => (Math.abs(t - target) < 0.1 ? { time: target, matched: true } : noSnap(t));
const song: NewCue = { id: 'new', mediaId: 'song', type: 'audio', duration: 10 };

describe('placing a library item', () => {
  const existing = [cue({ id: 'a', type: 'audio', start: 0, duration: 8, trackLayer: 0 })];

  it.each([
    [5, 1],
    [8, 0],
    [0, 1],
  ])('dropped at %s s over a cue from 0 to 8 s it goes to layer %s', (at, layer) => {
    const cues = placeCue(existing, song, at);
    expect(cues.at(-1)).toEqual({ id: 'new', mediaId: 'song', type: 'audio', startTimeSeconds: at, durationSeconds: 10, trackLayer: layer });
  });

  it('counts only cues of its own type and keeps the time at 0 or later', () => {
    const dmx = [cue({ type: 'dmx', start: 0, duration: 20, trackLayer: 0 })];
    expect(placeCue(dmx, song, -2).at(-1)).toMatchObject({ startTimeSeconds: 0, trackLayer: 0 });
  });

  it('skips every taken layer, not only the first', () => {
    const cues = [cue({ start: 0, duration: 10, trackLayer: 0 }), cue({ start: 5, duration: 10, trackLayer: 1 }), cue({ start: 0, duration: 3, trackLayer: 2 })];
    expect(placeCue(cues, song, 6).at(-1)!.trackLayer).toBe(2);
  });
});

describe('moving a cue', () => {
  it('returns to layer 0 once it overlaps nothing', () => {
    const cues = [cue({ id: 'a', start: 0, duration: 8, trackLayer: 0 }), cue({ id: 'b', start: 5, duration: 10, trackLayer: 1 })];
    expect(moveCue(cues, 'b', 8).find((c) => c.id === 'b')).toMatchObject({ startTimeSeconds: 8, trackLayer: 0 });
    expect(moveCue(cues, 'b', 7).find((c) => c.id === 'b')).toMatchObject({ startTimeSeconds: 7, trackLayer: 1 });
  });

  it('never starts before 0 and snaps with the cue left out', () => {
    expect(movedStart(1, -5, noSnap)).toEqual({ start: 0, snapLine: null });
    expect(movedStart(2, 0.96, snapTo(3))).toEqual({ start: 3, snapLine: 3 });
    // A snap target before 0 (a cue trimmed past the start) still leaves the start at 0.
    expect(movedStart(0, 0.02, () => ({ time: -0.05, matched: true })).start).toBe(0);
  });
});

describe('trimming a cue', () => {
  const press = (fields: Partial<TrimPress>): TrimPress => ({ edge: 'left', start: 4, duration: 6, offset: 0, source: 6, ...fields });

  it('left grip: cannot lengthen a cue whose media offset is 0', () => {
    expect(trimCue(press({}), -2, noSnap)).toMatchObject({ start: 4, duration: 6, offset: 0 });
  });

  it('left grip: reaches back only as far as the media offset, and may go below time 0', () => {
    expect(trimCue(press({ start: 1, offset: 2, duration: 4 }), -5, noSnap)).toMatchObject({ start: -1, duration: 6, offset: 0 });
  });

  it('left grip: never leaves less than 0.005 s', () => {
    const r = trimCue(press({}), 100, noSnap);
    expect(r.duration).toBeCloseTo(0.005, 9);
    expect(r.start).toBeCloseTo(9.995, 9);
    expect(r.offset).toBeCloseTo(5.995, 9);
  });

  it('right grip: stops at the end of the media and at 0.005 s', () => {
    expect(trimCue(press({ edge: 'right', duration: 4, offset: 1, source: 6 }), 5, noSnap)).toMatchObject({ start: 4, duration: 5, offset: 1 });
    expect(trimCue(press({ edge: 'right' }), -10, noSnap).duration).toBeCloseTo(0.005, 9);
  });

  it('takes a snap only when it stays within the limits', () => {
    // The right edge (at 10) is dragged toward 10.95 with the media ending at 10: the snap to 11 would pass the end.
    expect(trimCue(press({ edge: 'right' }), 0.95, snapTo(11))).toMatchObject({ duration: 6 });
    // Dragged left by 0.95 toward a snap at 9: taken.
    expect(trimCue(press({ edge: 'right' }), -0.95, snapTo(9))).toMatchObject({ duration: 5, snapLine: 9 });
    // Left grip dragged to 4.96 with a snap at 5: taken, and the offset follows.
    expect(trimCue(press({}), 0.96, snapTo(5))).toMatchObject({ start: 5, duration: 5, offset: 1, snapLine: 5 });
  });

  it('changes nothing when old data leaves no valid range', () => {
    // A zero-length cue whose media offset lies past the media's end.
    const stuck = press({ edge: 'right', duration: 0, offset: 7, source: 6 });
    expect(trimCue(stuck, 3, noSnap)).toMatchObject({ start: 4, duration: 0, offset: 7 });
    // A zero-length cue can be pulled open on the right while media remains.
    expect(trimCue(press({ edge: 'right', duration: 0, source: 6 }), 2, noSnap).duration).toBe(2);
    expect(trimCue(press({ duration: -3 }), 1, noSnap)).toMatchObject({ start: 4, duration: -3 });
  });

  it('writes start, duration and offset and keeps the layer', () => {
    const cues = [cue({ id: 'a', start: 4, duration: 6, trackLayer: 2 })];
    const left = applyTrim(cues, 'a', 'left', { start: 5, duration: 5, offset: 1 });
    expect(left[0]).toMatchObject({ startTimeSeconds: 5, durationSeconds: 5, mediaOffsetSeconds: 1, trackLayer: 2 });
    const right = applyTrim(cues, 'a', 'right', { start: 4, duration: 3, offset: 0 });
    expect(right[0]).not.toHaveProperty('mediaOffsetSeconds');
  });
});

describe('enabling, settings and deleting', () => {
  it('sets isEnabled, merges settings and removes cues by id', () => {
    const cues = [cue({ id: 'a' }), cue({ id: 'b', isEnabled: false, settings: { volume: 50 } })];
    expect(setCueEnabled(cues, 'a', false)[0].isEnabled).toBe(false);
    expect(setCueEnabled(cues, 'b', true)[1].isEnabled).toBe(true);
    expect(changeCueSettings(cues, 'b', { pan: 20 })[1].settings).toEqual({ volume: 50, pan: 20 });
    expect(changeCueSettings(cues, 'a', { volume: 80 })[0].settings).toEqual({ volume: 80 });
    expect(removeCue(cues, 'a').map((c) => c.id)).toEqual(['b']);
  });

  it.each([
    ['enabling an enabled cue', (c: readonly Cue[]) => setCueEnabled(c, 'a', true)],
    ['a setting it already has', (c: readonly Cue[]) => changeCueSettings(c, 'b', { volume: 50 })],
    ['an unknown cue', (c: readonly Cue[]) => removeCue(c, 'nope')],
    ['moving to where it is', (c: readonly Cue[]) => moveCue(c, 'a', 0)],
    ['a trim to the same span', (c: readonly Cue[]) => applyTrim(c, 'a', 'right', { start: 0, duration: 10, offset: 0 })],
  ])('returns the same array for %s', (_name, edit) => {
    const cues = [cue({ id: 'a' }), cue({ id: 'b', isEnabled: false, settings: { volume: 50 }, trackLayer: 1 })];
    expect(edit(cues)).toBe(cues);
  });
});
